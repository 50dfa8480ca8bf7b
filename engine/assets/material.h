// Materials: a shader name and named properties.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/assets/asset.h"

namespace engine {

class Material : public Asset {
    ENGINE_OBJECT(Material)
  public:
    Material(std::string name, std::string shaderName)
        : Asset(std::move(name)), shaderName_(std::move(shaderName)) {}
    // A material of that shader, named after it.
    explicit Material(std::shared_ptr<Shader> s);
    // A copy of every property, keyword, the shader and the queue.
    static std::shared_ptr<Material> CopyOf(const Material& src, std::string name);
    const std::string& shaderName() const { return shaderName_; }
    void SetShaderName(std::string s) { shaderName_ = std::move(s); }
    // The shader object when the material's bundle carried it.
    std::shared_ptr<Shader> shader;
    int renderQueue = -1;  // -1: the shader's queue
    // The queue the renderer sorts by.
    int EffectiveRenderQueue() const;
    std::shared_ptr<Texture> mainTexture() const { return GetTexture("_MainTex"); }
    void SetMainTexture(std::shared_ptr<Texture> t) { SetTexture("_MainTex", std::move(t)); }
    bool HasColor(const std::string& prop) const { return colors_.count(prop) > 0; }
    bool HasFloat(const std::string& prop) const { return floats_.count(prop) > 0; }

    void SetFloat(const std::string& prop, float v) { floats_[prop] = v; }
    float GetFloat(const std::string& prop) const;
    void SetColor(const std::string& prop, Color c) { colors_[prop] = c; }
    Color GetColor(const std::string& prop) const;
    void SetVector(const std::string& prop, Vector4 v) { vectors_[prop] = v; }
    Vector4 GetVector(const std::string& prop) const;
    void SetTexture(const std::string& prop, std::shared_ptr<Texture> t) { textures_[prop] = std::move(t); }
    std::shared_ptr<Texture> GetTexture(const std::string& prop) const;
    bool HasProperty(const std::string& prop) const;

    void EnableKeyword(const std::string& k) { keywords_.insert(k); }
    void DisableKeyword(const std::string& k) { keywords_.erase(k); }
    bool IsKeywordEnabled(const std::string& k) const { return keywords_.count(k) > 0; }
    const std::set<std::string>& keywords() const { return keywords_; }

  protected:
    void ReleaseData() override;

  private:
    std::string shaderName_;
    std::map<std::string, float> floats_;
    std::map<std::string, Color> colors_;
    std::map<std::string, Vector4> vectors_;
    std::map<std::string, std::shared_ptr<Texture>> textures_;
    std::set<std::string> keywords_;
};

}  // namespace engine
