/*
 * Reads and writes meshes in their file formats and checks what survives the trip. Small valid
 * texts serve as models: they are loaded as they stand, then spoilt in one place at a time to see
 * that the loader refuses them and says why. Curved meshes are generated by bending a straight
 * grid with a known function, so each node can be recomputed for comparison. Refusals show up as a
 * null pointer or false together with a log message, which the tests capture. The last tests
 * compare written text character by character.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <map>

#include "orbenta/mesh/VTUWriter.hpp"
#include "orbenta/mesh/edge_sets.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"
#include "orbenta/mesh_factory/mesh_factory.hpp"
#include "support/ScratchFolder.hpp"
#include "support/grids.hpp"
#include "support/logs.hpp"

namespace orbenta::test {
namespace {

using Eigen::MatrixXd;
using Eigen::MatrixXi;
using geometry::IndexedMesh;
using testing::ElementsAre;
using testing::HasSubstr;

class MeshFiles : public testing::Test {
 protected:
  std::unique_ptr<Mesh> read(const std::string& name, const std::string& text, bool linear = false) const {
    // The extension in the name selects the reader. Passing linear as true drops curved nodes and
    // leaves order 1.
    return create_mesh(folder.write(name, text), linear);
  }

  ScratchFolder folder;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Changes the first occurrence only. If the text does not contain it, replace throws, so a model
  // that was edited cannot silently turn a bad case into a valid one.
  return text.replace(text.find(from), from.size(), to);
}

RowVectorNd bend(RowVectorNd p) {
  // The second line uses the x that the first has already moved. The map is not affine, so a bent
  // midpoint differs from the midpoint of the bent ends, and a loader that straightened edges
  // would be caught.
  p[0] += 0.1 * std::sin(3 * p[1]);
  p[1] += 0.1 * p.squaredNorm();
  return p;
}

/// Simplices under `bend`. Each word of `layout` is one node: the mean of the corners that it names.
std::string curved_msh(const IndexedMesh& straight, int gmsh_type, const std::vector<std::string>& layout) {
  // The key is the sorted list of corners whose mean is the node, with repeats as weights.
  // Neighbours thus share nodes: "001" on corners 7 and 4 and "011" on corners 4 and 7 both give
  // {4, 7, 7}.
  std::map<std::vector<int>, int> numbers;
  // Corners get their numbers first, so vertex v is node v + 1 in the file.
  for (int v = 0; v < straight.n_vertices(); ++v) numbers[{v}] = v + 1;
  const int n_elements = straight.n_cells() + straight.n_facets();
  std::string elements, nodes;
  for (int e = 0; e < n_elements; ++e) {
    elements += fmt::format("{} {} 2 0 1", e + 1, gmsh_type);
    for (const std::string& word : layout) {
      std::vector<int> key;
      for (const char digit : word)
        key.push_back((straight.n_cells() ? straight.cell(e) : straight.facet(e))[digit - '0']);
      std::ranges::sort(key);
      // emplace keeps an existing number and returns it. Only a new key takes the next one.
      elements += fmt::format(" {}", numbers.emplace(key, numbers.size() + 1).first->second);
    }
    // The trailing blank and the carriage return check that the reader copes with both.
    elements += " \r\n";
  }
  // The map runs in key order, not in order of the numbers, so the nodes of the file are not
  // ascending and the reader must go by their numbers.
  for (const auto& [key, number] : numbers) {
    const RowVectorNd p = bend(straight.vertex_matrix()(key, Eigen::all).colwise().mean());
    nodes += fmt::format("{} {} {} {}\n", number, p[0], p[1], p[2]);
  }
  return fmt::format("$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n{}\n{}$EndNodes\n$Elements\n{}\n{}$EndElements\n",
                     numbers.size(), nodes, n_elements, elements);
}

template <class MeshClass>
void expect_bent_nodes(const MeshClass& mesh, const IndexedMesh& straight, typename MeshClass::Index index, int order) {
  // This looks up straight corners by the numbers of the loaded mesh, so it relies on the loader
  // keeping the order of the vertices.
  const auto at = [&](const auto& handle) -> RowVectorNd {
    return straight.vertex(handle.vertex).head(mesh.dimension());
  };
  // The handle names a corner and an edge of a face. b is the other end of that edge, and c is
  // reached from a along the face's other edge.
  const auto a = at(index), b = at(mesh.switch_vertex(index)), c = at(mesh.switch_vertex(mesh.switch_edge(index)));
  // Inner nodes are counted from a towards b: at order 3, node 1 lies a third of the way.
  for (int i = 1; i < order; ++i)
    EXPECT_LT((mesh.edge_node(index, order - 1, i) - bend(a + (b - a) * i / order)).norm(), 1e-14);
  // A cubic triangle has a centre node of its own, which was bent. A quadratic one has none, and
  // the mean of its bent corners is expected.
  const RowVectorNd center = order == 3 ? bend((a + b + c) / 3) : (bend(a) + bend(b) + bend(c)) / 3;
  EXPECT_LT((mesh.face_node(index, 1, 1, 1) - center).norm(), 1e-14);
}

TEST_F(MeshFiles, CurvedTetrahedraKeepTheirNodesUntilRefined) {
  const IndexedMesh straight = grid(Shape::Tetrahedron, 3, {.shuffled = true});
  // The words follow Gmsh's node order for the 10-node tetrahedron, and those below its order for
  // the 20-node one. Swapping two of them would put nodes on the wrong edges.
  const std::string quadratic = curved_msh(straight, 11, {"0", "1", "2", "3", "01", "12", "02", "03", "23", "13"});
  const std::string cubic =
      curved_msh(straight, 29, {"0",   "1",   "2",   "3",   "001", "011", "112", "122", "220", "200",
                                "330", "300", "332", "322", "331", "311", "012", "013", "023", "123"});
  for (const int order : {2, 3}) {
    // auto makes a copy, which is needed because the mesh that read returns is gone at the end of
    // the line.
    auto mesh = dynamic_cast<Mesh3D&>(*read("curved.MSH", order == 2 ? quadratic : cubic));
    EXPECT_EQ(mesh.geometric_order(), order);
    // Four faces with three corners each make twelve handles per tetrahedron.
    for (int i = 0; i < 12 * mesh.n_cells(); ++i) {
      expect_bent_nodes(mesh, straight, mesh.get_index_from_element_face(i / 12, i / 3, i), order);
    }
    std::vector<int> parents;
    mesh.refine(1, 0, parents);
    // Refinement gives up the curved nodes, so an edge's middle node is again its plain midpoint.
    EXPECT_EQ(mesh.geometric_order(), 1);
    const auto index = mesh.get_index_from_element_face(0);
    EXPECT_TRUE(mesh.edge_node(index, 1, 1).isApprox(mesh.edge_barycenter(index.edge)));
  }
  EXPECT_EQ(read("curved.msh", cubic, true)->geometric_order(), 1);
  std::vector<std::string> quartic{"0", "1", "2", "3"};
  // A tetrahedron of order 4 has 5 · 6 · 7 / 6 = 35 nodes. All the extra ones share one position,
  // since only the order is looked at.
  quartic.resize(35, "0123");
  EXPECT_EQ(read("curved.msh", curved_msh(straight, 30, quartic))->geometric_order(), 4);
}

TEST_F(MeshFiles, CurvedTrianglesKeepTheirNodesThroughNormalization) {
  const IndexedMesh straight = grid(Shape::Triangle, 2, {.shuffled = true});
  Mesh2D mesh;
  ASSERT_TRUE(mesh.load(folder.write(
      "a.msh", curved_msh(straight, 21, {"0", "1", "2", "001", "011", "112", "122", "220", "200", "012"}))));
  for (int i = 0; i < 3 * mesh.n_faces(); ++i)
    expect_bent_nodes(mesh, straight, mesh.get_index_from_face(i / 3, i % 3), 3);

  const auto index = mesh.get_index_from_face(0);
  const auto [low, high] = mesh.bounding_box();
  // This is computed before normalizing, which moves the low corner to zero and divides by the
  // longest side of the box. The handle stays valid, as only positions change.
  const RowVectorNd expected = (mesh.edge_node(index, 2, 1) - low) / (high - low).maxCoeff();
  mesh.normalize();
  EXPECT_TRUE(mesh.edge_node(index, 2, 1).isApprox(expected));
}

// Nodes and elements are listed out of order on purpose. The triangle and the point go with the
// tetrahedron and must not become cells.
const std::string msh =
    "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Comments\nany text\n$EndComments\n"
    "$Nodes\n4\n1 0 0 0\n2 1 0 0\n4 0 0 1\n3 0 1 0\n$EndNodes\n"
    "$Elements\n3\n3 4 2 0 1 1 2 3 4\n1 2 0 1 2 3\n2 15 0 1\n$EndElements\n";
// Saving the single tetrahedron must give this text exactly, so its trailing blanks count. The
// kernel is the mean of the four corners.
const std::string hybrid =
    "4 4 3\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n3 1 3 2 \n3 0 2 3 \n3 3 1 0 \n3 0 1 2 \n4 0 1 2 3 \n4 0 0 0 0 \n0\n"
    "KERNEL 1\n0.25 0.25 0.25\n";
// Negative indices count back from the latest vertex: with five read so far, -4 -1 -3 means 2, 5
// and 3.
const std::string obj =
    "# a quad and a triangle\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 1\nf 1/1/1 2//1 3/1 4\nv 2 0 0\nf -4 -1 -3\n";
const std::string medit =
    "MeshVersionFormatted 1\n# Vertices follow\nDimension\n3\nVertices 6\n0 0 0 1\n1 0 0 1\n0 1 0 1\n0 0 1 1\n1 0 1 1\n"
    "0 1 1 1\nEdges 1\n1 2 0\nTriangles 1\n1 2 3 0\nPrisms 1\n1 2 3 4 5 6 0\nEnd\n";

TEST_F(MeshFiles, EachFormatLoads) {
  EXPECT_THAT(output_of([&] { EXPECT_EQ(read("a.msh", msh)->n_cells(), 1); }),
              HasSubstr("3: [Warning] ignoring Comments"));
  // Cutting the text before "KERNEL" shows that this block may be left out.
  EXPECT_EQ(read("a.hybrid", hybrid.substr(0, hybrid.find('K')))->n_edges(), 6);
  // The quad has four edges and the triangle three, and they share one.
  EXPECT_EQ(read("a.OBJ", obj)->n_edges(), 6);
  EXPECT_EQ(read("a.mesh", medit)->n_faces(), 5);
  EXPECT_EQ(read("a.mesh", "Dimension 2 Vertices 3 0 0 0 1 0 0 0 1 0 Triangles 1 1 2 3 0")->dimension(), 2);
}

TEST_F(MeshFiles, BadFilesAreRefusedByName) {
  // Each text differs from a valid model in one respect, such as a wrong count, a repeated or
  // unknown index, a value that is not finite, or an early end. Cutting 6 characters off the
  // hybrid text removes the last kernel coordinate.
  const std::pair<const char*, std::string> cases[] = {
      {"a.msh", replaced(msh, "2.2", "4.1")},
      {"a.msh", replaced(msh, "2.2 0", "2.2 1")},
      {"a.msh", replaced(msh, "$Nodes\n4", "$Nodes\n2000000000")},
      {"a.msh", replaced(msh, "$Nodes\n4", "$Nodes\n5")},
      {"a.msh", replaced(msh, "4 0 0 1", "3 0 0 1")},
      {"a.msh", replaced(msh, "4 0 0 1", "4 0 nan 1")},
      {"a.msh", replaced(msh, "2 3 4\n", "2 3 5\n")},
      {"a.msh", replaced(msh, "2 3 4\n", "2 3\n")},
      {"a.msh", replaced(msh, "2 3 4\n", "2 3 4 1\n")},
      {"a.msh", replaced(msh, "2 15", "3 15")},
      {"a.msh", msh.substr(0, msh.find("1 2 0 1"))},
      {"a.msh", msh.substr(0, msh.find("$Elements"))},
      {"a.hybrid", replaced(hybrid, "4 4 3", "4 -4 3")},
      {"a.hybrid", replaced(hybrid, "3 1 3 2", "3 1 4 2")},
      {"a.hybrid", replaced(hybrid, "3 1 3 2", "3 1 1 2")},
      {"a.hybrid", replaced(hybrid, "4 0 1 2 3", "4 0 1 2 2")},
      {"a.hybrid", replaced(hybrid, "4 0 0 0 0", "3 0 0 0 0")},
      {"a.hybrid", hybrid.substr(0, hybrid.size() - 6)},
      {"a.obj", replaced(obj, "-4", "-6")},
      {"a.obj", replaced(obj, "-4", "0")},
      {"a.mesh", replaced(medit, "5 6 0", "5 7 0")},
      {"a.mesh", replaced(medit, "Prisms 1", "Prisms 2")},
      {"a.stl", obj},
  };
  for (const auto& [name, text] : cases) {
    const std::string path = folder.write(name, text);
    EXPECT_THAT(output_of([&] { EXPECT_EQ(create_mesh(path), nullptr); }), HasSubstr("Failed to load mesh: " + path))
        << text;
  }
  EXPECT_THAT(output_of([&] { create_mesh(folder / "none.msh"); }), HasSubstr("cannot be read"));
}

TEST_F(MeshFiles, GmshFilesGiveTheirReasonWhenRefused) {
  const std::string head = msh.substr(0, msh.find("$Elements")), tail = "$EndElements\n";
  const std::string lines = head + "$Elements\n2\n1 1 0 1 2\n2 15 0 3\n" + tail;
  const std::string folded = head + "$Elements\n1\n1 2 0 1 2 2\n" + tail;
  const std::string triangle = head + "$Elements\n1\n1 2 0 1 2 3\n" + tail;
  const std::string quadrangle = head + "$Elements\n3\n1 1 0 1 2\n2 2 0 1 2 3\n3 3 0 1 2 3 4\n" + tail;
  const std::string unknown = head + "$Elements\n3\n1 2 0 1 2 3\n2 99 0 1 2\n3 99 0 2 3\n" + tail;
  const std::string prism = head + "$Elements\n3\n1 4 0 1 2 3 4\n2 2 0 1 2 3\n3 6 0 1 2 3 4 1 2\n" + tail;
  Mesh2D planar;
  Mesh3D volume;
  // A null pointer stands for create_mesh, which chooses the kind of mesh by the file. The other
  // two entries force a kind that does not fit.
  const std::tuple<Mesh*, std::string, std::string> cases[] = {
      {nullptr, lines, "the file has neither triangles nor tetrahedra"},
      {nullptr, folded, "Face 0 has fewer than three corners or repeats one"},
      {&planar, msh, "a planar mesh cannot be made of the tetrahedra of the file"},
      {&volume, triangle, "a volume mesh cannot be made of the triangles of the file"},
      {nullptr, quadrangle, "1 element of type 3 (4-node quadrangle) among its planar elements, which cannot be read"},
      {nullptr, unknown, "2 elements of the unknown type 99 among its planar elements"},
      {nullptr, prism, "1 element of type 6 (6-node prism) among its volume elements"},
  };
  for (const auto& [mesh, text, reason] : cases) {
    const std::string path = folder.write("a.msh", text);
    const std::string log = output_of([&] { EXPECT_FALSE(mesh ? mesh->load(path) : create_mesh(path) != nullptr); });
    EXPECT_THAT(log, HasSubstr(reason)) << text;
    if (!mesh) {
      // The reason has to come before the general message, so that the log reads from cause to
      // result.
      EXPECT_LT(log.find(reason), log.find("Failed to load mesh: " + path)) << log;
    }
  }
  // The same two objects have just refused a file, and they must still load a fitting one.
  EXPECT_TRUE(volume.load(folder.write("a.MSH", msh)));
  EXPECT_EQ(volume.n_cells(), 1);
  EXPECT_TRUE(planar.load(folder.write("a.msh", triangle)));
  EXPECT_EQ(planar.n_faces(), 1);
}

TEST_F(MeshFiles, HybridFilesAreWrittenWholeOrInPart) {
  Mesh3D mesh;
  mesh.build_from_matrices(MatrixXd{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, MatrixXi{{0, 1, 2, 3}});
  ASSERT_TRUE(mesh.save(folder / "a.hybrid"));
  EXPECT_EQ(read_text(folder / "a.hybrid"), hybrid);
  EXPECT_FALSE(mesh.save(folder / "missing/a.hybrid"));

  mesh.load(grid(Shape::Hexahedron, 3));
  // Cell 0 sits in a corner of the 3 by 3 by 3 grid. A ring takes in cells that share even a
  // single vertex, so the part grows from 1 to 2³ = 8 and 3³ = 27.
  for (const auto& [rings, cells] : {std::pair{0, 1}, {1, 8}, {2, 27}}) {
    ASSERT_TRUE(mesh.save({0}, rings, folder / "part.hybrid"));
    const auto part = create_mesh(folder / "part.hybrid");
    EXPECT_EQ(part->n_cells(), cells);
    EXPECT_TRUE(part->is_cube(0));
  }
}

TEST_F(MeshFiles, HybridKernelPointIsUsedOnlyWhereTheBarycenterFails) {
  // The cell is a prism over (0, 0), (4, 0), (notch, notch), (0, 4). At notch 4 it is a box whose
  // barycenter has x = 2. At notch 1 it is a dart whose barycenter (1.25, 1.25) falls outside, so
  // the 0.5 of the file is needed.
  const auto kernel_of_dart = [&](double notch) {
    const std::string text = fmt::format(
        "8 6 3  0 0 0  4 0 0  {0} {0} 0  0 4 0  0 0 1  4 0 1  {0} {0} 1  0 4 1"
        "  4 0 3 2 1  4 4 5 6 7  4 0 1 5 4  4 1 2 6 5  4 2 3 7 6  4 3 0 4 7"
        "  6 0 1 2 3 4 5  6 1 1 1 1 1 1  0\nKERNEL 1\n0.5 0.5 0.5",
        notch);
    return dynamic_cast<Mesh3D&>(*read("a.hybrid", text)).kernel(0)[0];
  };
  EXPECT_EQ(kernel_of_dart(4), 2);
  EXPECT_EQ(kernel_of_dart(1), 0.5);
}

TEST_F(MeshFiles, PlanarMeshesSurviveSaving) {
  const auto mesh = grid_mesh(Shape::Quad, 3, {.distortion = 0.1});
  for (const char* name : {"a.obj", "a.mesh"}) {
    ASSERT_TRUE(mesh->save(folder / name));
    // The comparison is exact, so coordinates must be written with enough digits to be read back
    // unchanged.
    EXPECT_EQ(create_mesh(folder / name)->face_barycenters(), mesh->face_barycenters());
  }
  EXPECT_FALSE(mesh->save(folder / "a.stl"));
  // The new face has five corners, which cannot be saved to this format.
  EXPECT_FALSE(read("b.obj", replaced(obj, "f -4 -1 -3", "v 3 0 0\nv 3 1 0\nf 2 5 6 7 3"))->save(folder / "b.mesh"));
}

TEST_F(MeshFiles, BoundaryIdsAreReadByLine) {
  const auto mesh = grid_mesh(Shape::Triangle, 1);
  EXPECT_TRUE(mesh->load_boundary_ids(folder.write("ids", "9 left\n\n 8,\nx\n-3\n4\n4\n")));
  // The line number picks the edge. A blank line or one without a number still counts and leaves 1
  // and 3 in place here, while the two lines beyond the fifth edge are ignored.
  EXPECT_THAT(mesh->boundary_ids(), ElementsAre(9, 1, 8, 3, -3));
  EXPECT_THAT(output_of([&] { EXPECT_FALSE(mesh->load_boundary_ids(folder / "none")); }), HasSubstr("none"));
}

TEST_F(MeshFiles, VtuText) {
  const MatrixXd points{{0, 0}, {1.0 / 3, 0}, {0, 1e-5}};
  VTUWriter writer;
  writer.add_field("u", Eigen::Vector3d(1e-17, 10, 100));
  writer.add_field("v", points);
  // A write that fails must keep the fields, as the next one still has to contain them.
  EXPECT_FALSE(writer.write_tet_mesh(folder / "missing/a.vtu", points, MatrixXi{{0, 1, 2}}));
  const auto write = [&] { EXPECT_TRUE(writer.write_tet_mesh(folder / "a.vtu", points, MatrixXi{{0, 1, 2}})); };
  EXPECT_THAT(output_of(write), HasSubstr("Warning: writing matrix in vtu file"));
  EXPECT_EQ(read_text(folder / "a.vtu"), R"(<VTKFile type="UnstructuredGrid" version="1.0">
<UnstructuredGrid>
<Piece NumberOfPoints="3" NumberOfCells="1">
<Points>
<DataArray type="Float32" NumberOfComponents="3" format="ascii">
0 0 0
0.333333 0 0
0 1e-05 0
</DataArray>
</Points>
<PointData Scalars="u" Vectors="v" >
<DataArray type="Float32" Name="u" NumberOfComponents="1" format="ascii">
  0
 10
100</DataArray>
<DataArray type="Float32" Name="v" NumberOfComponents="2" format="ascii">
       0        0
0.333333        0
       0    1e-05</DataArray>
</PointData>
<Cells>
<DataArray type="UInt64" Name="connectivity" format="ascii">
0 1 2
</DataArray>
<DataArray type="UInt8" Name="types" format="ascii" RangeMin="5" RangeMax="5">
5
</DataArray>
<DataArray type="UInt64" Name="offsets" format="ascii" RangeMin="3" RangeMax="3">
3
</DataArray>
</Cells>
</Piece>
</UnstructuredGrid>
</VTKFile>
)");
  // A successful write uses up the data of the fields, so the second file has an empty PointData
  // block, though the name for Vectors remains.
  write();
  EXPECT_THAT(read_text(folder / "a.vtu"), HasSubstr("Vectors=\"v\" >\n</PointData>"));
  // This device opens normally but refuses all data for lack of space, so the failure appears only
  // when writing.
  EXPECT_FALSE(writer.write_tet_mesh("/dev/full", points, MatrixXi{{0, 1, 2}}));
}

TEST_F(MeshFiles, VtuCellTypes) {
  // These are the VTK numbers for a quad, a tetrahedron and a hexahedron. Three corners in space
  // are not supported: the file is still written, with type -1, and the log says so.
  for (const auto& [dimension, corners, type] : {std::tuple{2, 4, 9}, {3, 4, 10}, {3, 8, 12}, {3, 3, -1}}) {
    const MatrixXd points = MatrixXd::Zero(1, dimension);
    const MatrixXi cells = MatrixXi::Zero(2, corners);
    const std::string log = output_of([&] { VTUWriter().write_tet_mesh(folder / "a.vtu", points, cells); });
    EXPECT_THAT(read_text(folder / "a.vtu"), HasSubstr(fmt::format("RangeMax=\"{0}\">\n{0}\n{0}\n<", type)));
    EXPECT_EQ(log.find("3 not supported") != std::string::npos, type < 0);
  }
}

TEST_F(MeshFiles, EdgeText) {
  save_edges(folder / "a.obj", MatrixXd{{0, 0, 0}, {1.0 / 3, 0, 2}}, MatrixXi{{0, 1}});
  // Indices start at 1 in this format, and coordinates are kept to seven digits.
  EXPECT_EQ(read_text(folder / "a.obj"), "# Vertices: 2\n# Edges: 1\nv 0 0 0\nv 0.3333333 0 2\nl 1 2\n");
  EXPECT_THROW(save_edges(folder / "missing/a.obj", {}, {}), std::runtime_error);
}

}  // namespace
}  // namespace orbenta::test
