/*
 * Turns a mesh into one world-space RenderPiece. MeshRenderer takes the mesh from the MeshFilter
 * on its own object, transforms the vertices and copies the triangles that are valid. Without a
 * filter, mesh or material it adds nothing to the output.
 */
#include "engine/render/mesh.h"

namespace engine {

ENGINE_DEFINE_TYPE(Mesh, Asset)
ENGINE_DEFINE_TYPE(MeshFilter, Component)
ENGINE_DEFINE_TYPE(MeshRenderer, Renderer)

std::shared_ptr<Mesh> Mesh::Quad(float w, float h) {
    auto m = std::make_shared<Mesh>("Quad");
    m->vertices = {{-w / 2, -h / 2, 0}, {w / 2, -h / 2, 0}, {w / 2, h / 2, 0}, {-w / 2, h / 2, 0}};
    m->uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // This index order is the pattern Rasterizer::Draw recognises as a quad, provided the indices
    // stay consecutive.
    m->triangles = {0, 1, 2, 2, 3, 0};
    return m;
}

void MeshRenderer::BuildGeometry(std::vector<RenderPiece>& out) {
    auto* f = GetComponent<MeshFilter>();
    if (!f || !f->sharedMesh) return;
    const Mesh& m = *f->sharedMesh;
    RenderPiece p;
    p.material = sharedMaterial();
    if (!p.material) return;  // a mesh without material draws nothing (the engine shows magenta)
    Transform* t = transform();
    p.vertices.reserve(m.vertices.size());
    for (size_t i = 0; i < m.vertices.size(); ++i)
        p.vertices.push_back({t->TransformPoint(m.vertices[i]), i < m.uv.size() ? m.uv[i] : Vector2{},
                              i < m.colors.size() ? m.colors[i] : Color32{255, 255, 255, 255}});
    // Stops before an incomplete last triple; a triangle with an index outside the vertex list is
    // dropped whole, so the indices passed on stay in range.
    for (size_t i = 0; i + 2 < m.triangles.size(); i += 3) {
        bool ok = true;
        for (size_t k = 0; k < 3; ++k)
            ok = ok && m.triangles[i + k] >= 0 && static_cast<size_t>(m.triangles[i + k]) < m.vertices.size();
        if (!ok) continue;
        for (size_t k = 0; k < 3; ++k) p.indices.push_back(static_cast<uint32_t>(m.triangles[i + k]));
    }
    out.push_back(std::move(p));
}

}  // namespace engine
