#pragma once

namespace orbenta {

/// The order, from `p_ref` to `p_max`, at which a simplex with longest edge `h` and inradius `rho` errs at most `B`
/// times as much as the reference simplex does at order `p_ref`. The estimate presumes `h` < 1.
double get_opt_p(bool use_h1_estimate, double B, double h_ref, int p_ref, double rho_ref, double h, double rho,
                 int p_max);

}  // namespace orbenta
