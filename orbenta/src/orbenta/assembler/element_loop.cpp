#include "orbenta/assembler/element_loop.hpp"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include "orbenta/assembler/Connectivity.hpp"

namespace orbenta {
namespace {

using Records = tbb::enumerable_thread_specific<ElementAssemblyValues>;
using LocalMatrix = Eigen::Ref<const Eigen::MatrixXd>;

bool is_negligible(double entry) { return std::abs(entry) < 1e-30; }

/// Calls `visit(element, vals)` for the elements `first` to `last` − 1, on several threads.
template <class Visit>
void for_each_element(const FunctionSpace& space, int first, int last, Records& records, const Visit& visit) {
  tbb::parallel_for(tbb::blocked_range(first, last), [&](const tbb::blocked_range<int>& range) {
    ElementAssemblyValues& vals = records.local();
    for (int e = range.begin(); e < range.end(); ++e) {
      vals.compute(space.bases[e], space.gbases[e]);
      visit(e, vals);
    }
  });
}

/// Integrates a batch of elements into a buffer, then calls `add(element, link, local)` for the batch's links of
/// `owners`, and so on. Threads share out the elements in the first half and the nodes in the second, and need no
/// locks. Element e has `n_columns(e)` columns, and none is larger than `max_rows` x `max_columns`.
template <class ColumnCount, class Add>
void integrate_and_add(const Unknowns& rows, const ColumnCount& n_columns, Eigen::Index max_rows,
                       Eigen::Index max_columns, const ElementIntegrator& integrate, const Connectivity& owners,
                       const Add& add) {
  constexpr Eigen::Index cache_sized = 1 << 19;
  const int n_elements = rows.space.n_elements();
  const int batch_size = std::min<Eigen::Index>(n_elements, 64 + cache_sized / (max_rows * max_columns + 1));
  Eigen::MatrixXd buffer(max_rows, max_columns * batch_size);

  Records records;
  for (int first = 0; first < n_elements; first += batch_size) {
    const int last = std::min(first + batch_size, n_elements);
    const auto slot = [&](int e) { return buffer.middleCols((e - first) * max_columns, max_columns); };
    for_each_element(rows.space, first, last, records, [&](int e, const ElementAssemblyValues& vals) {
      integrate(e, vals, slot(e).topLeftCorner(vals.basis_data.size() * rows.size, n_columns(e)));
    });
    owners.for_each_link(first, last, [&](int e, const Link& link) { add(e, link, slot(e)); });
  }
}

/// How many of the ascending `nodes` are below `node`. Unlike std::lower_bound this does not branch on the data, whose
/// mispredictions would cost more than the arithmetic of a linear element.
size_t count_below(const std::vector<int>& nodes, int node) {
  if (nodes.empty()) return 0;
  size_t first = 0;
  for (size_t length = nodes.size(); length > 1; length -= length / 2) {
    first += nodes[first + length / 2] < node ? length / 2 : 0;
  }
  return first + (nodes[first] < node);
}

/// A sparse matrix under assembly, which has a full block of entries wherever two nodes share an element.
class BlockMatrix {
 public:
  BlockMatrix(const Unknowns& rows, const Unknowns& columns, const Connectivity& row_links,
              const Connectivity& column_links, SparseMatrix& matrix)
      : row_size_(rows.size), column_size_(columns.size), neighbours_(columns.space.n_basis), matrix_(matrix) {
    column_links.for_each_link(0, rows.space.n_elements(), [&](int e, const Link& column) {
      for (const Link& row : row_links.links(e)) add_neighbour(column.node, row.node);
    });
    matrix_.resize(rows.count(), columns.count());
    allocate();
    tbb::parallel_for(0, columns.space.n_basis, [&](int node) { initialise_columns(node); });
  }

  /// Adds the block of an element's matrix that belongs to two of its links.
  void add(const Link& row, const Link& column, const LocalMatrix& local) {
    const size_t place = count_below(neighbours_[column.node], row.node);
    const double weight = row.weight * column.weight;
    for (int k = 0; k < column_size_; ++k) {
      const double* source = local.col(column.basis * column_size_ + k).data() + row.basis * row_size_;
      double* target = matrix_.valuePtr() + matrix_.outerIndexPtr()[column.node * column_size_ + k] + place * row_size_;
      for (int l = 0; l < row_size_; ++l) {
        if (!is_negligible(source[l])) target[l] += weight * source[l];
      }
    }
  }

  /// Pruning runs on one thread, so it is skipped when every entry got a contribution, as on most meshes.
  void drop_untouched() {
    const auto is_untouched = [](double value) { return value == 0 && std::signbit(value); };
    const auto has_untouched = [&](const tbb::blocked_range<Eigen::Index>& range, bool found) {
      return found || std::any_of(matrix_.valuePtr() + range.begin(), matrix_.valuePtr() + range.end(), is_untouched);
    };
    if (!tbb::parallel_reduce(tbb::blocked_range<Eigen::Index>(0, matrix_.nonZeros()), false, has_untouched,
                              std::logical_or<>())) {
      return;
    }
    matrix_.prune([&](int, int, double value) { return !is_untouched(value); });
  }

 private:
  /// No sum gives −0, so it marks the entries to which nothing was added.
  static constexpr double untouched = -0.0;

  void add_neighbour(int column_node, int row_node) {
    std::vector<int>& nodes = neighbours_[column_node];
    const auto place = nodes.begin() + count_below(nodes, row_node);
    if (place == nodes.end() || *place != row_node) nodes.insert(place, row_node);
  }

  void allocate() {
    size_t n_entries = 0;
    for (Eigen::Index column = 0; column < matrix_.cols(); ++column) {
      n_entries += neighbours_[column / column_size_].size() * row_size_;
      if (n_entries > std::numeric_limits<int>::max()) throw std::length_error("The matrix has too many entries");
      matrix_.outerIndexPtr()[column + 1] = static_cast<int>(n_entries);
    }
    matrix_.resizeNonZeros(n_entries);
  }

  void initialise_columns(int node) {
    int entry = matrix_.outerIndexPtr()[node * column_size_];
    for (int k = 0; k < column_size_; ++k) {
      for (const int neighbour : neighbours_[node]) {
        for (int l = 0; l < row_size_; ++l, ++entry) {
          matrix_.innerIndexPtr()[entry] = neighbour * row_size_ + l;
          matrix_.valuePtr()[entry] = untouched;
        }
      }
    }
  }

  int row_size_;
  int column_size_;
  std::vector<std::vector<int>> neighbours_;  // the row nodes of each column node, ascending
  SparseMatrix& matrix_;
};

}  // namespace

void assemble_matrix(const Unknowns& rows, const Unknowns& columns, const ElementIntegrator& integrate,
                     SparseMatrix& matrix) {
  const Connectivity row_links(rows.space);
  std::optional<Connectivity> other_links;
  const Connectivity& column_links = &rows.space == &columns.space ? row_links : other_links.emplace(columns.space);
  BlockMatrix blocks(rows, columns, row_links, column_links, matrix);

  const auto n_columns = [&](int e) { return columns.space.bases[e].bases.size() * columns.size; };
  const auto add = [&](int e, const Link& column, const LocalMatrix& local) {
    for (const Link& row : row_links.links(e)) blocks.add(row, column, local);
  };
  integrate_and_add(rows, n_columns, row_links.max_bases() * rows.size, column_links.max_bases() * columns.size,
                    integrate, column_links, add);
  blocks.drop_untouched();
}

Eigen::VectorXd assemble_vector(const Unknowns& rows, const ElementIntegrator& integrate) {
  const Connectivity links(rows.space);
  Eigen::VectorXd vector = Eigen::VectorXd::Zero(rows.count());
  const auto one_column = [](int) { return 1; };
  const auto add = [&](int, const Link& link, const LocalMatrix& local) {
    for (int c = 0; c < rows.size; ++c) {
      vector(link.node * rows.size + c) += link.weight * local(link.basis * rows.size + c, 0);
    }
  };
  integrate_and_add(rows, one_column, links.max_bases() * rows.size, 1, integrate, links, add);
  return vector;
}

double assemble_sum(const FunctionSpace& space, const std::function<double(const ElementAssemblyValues&)>& integrate) {
  Eigen::VectorXd terms(space.n_elements());
  Records records;
  for_each_element(space, 0, space.n_elements(), records,
                   [&](int e, const ElementAssemblyValues& vals) { terms(e) = integrate(vals); });
  return terms.sum();
}

}  // namespace orbenta
