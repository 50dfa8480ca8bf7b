// Meshes (vertices, texture coordinates, colours, triangles) and the
// components that draw them.
#pragma once

#include "engine/render/renderer.h"

namespace engine {

class Mesh : public Asset {
    ENGINE_OBJECT(Mesh)
  public:
    using Asset::Asset;
    std::vector<Vector3> vertices;
    std::vector<Vector2> uv;
    std::vector<Color32> colors;  // empty: white
    std::vector<int> triangles;
    // A width x height quad in the xy plane centred on the origin, uv 0..1.
    static std::shared_ptr<Mesh> Quad(float width = 1, float height = 1);
};

class MeshFilter : public Component {
    ENGINE_OBJECT(MeshFilter)
  public:
    std::shared_ptr<Mesh> sharedMesh;
    void CopyTo(Component& dst) const override { static_cast<MeshFilter&>(dst).sharedMesh = sharedMesh; }
};

class MeshRenderer : public Renderer {
    ENGINE_OBJECT(MeshRenderer)
  public:
    void BuildGeometry(std::vector<RenderPiece>& out) override;
};

}  // namespace engine
