// A record that names another loader without holding it. A dependency made
// by a loader for one of its holds (ToDependency, a bundle's dependencies)
// also remembers which loader took that hold, so that giving it back
// releases exactly that loader, once, whatever has been registered under
// the same key since.
#pragma once

#include <memory>
#include <string>

namespace engine {
struct TypeInfo;
}

class AbstractLoader;
struct LoaderClass;

// The hold a dependency stands for; shared by copies of the record.
struct DependencyHold {
    std::weak_ptr<AbstractLoader> loader;
    bool released = false;
};

struct Dependency {
    const LoaderClass* Type = nullptr;
    std::string Url;
    const engine::TypeInfo* Type2 = nullptr;
    bool IsSuccess = false;
    // Null for records built by hand; those release the cached loader of their key.
    std::shared_ptr<DependencyHold> Hold;

    Dependency() = default;
    Dependency(const LoaderClass* type, std::string url, const engine::TypeInfo* type2, bool isSuccess)
        : Type(type), Url(std::move(url)), Type2(type2), IsSuccess(isSuccess) {}
};
