// A loader as scripts hold it: one hold, given back once with Release. A
// second Release, or a use after the loader was disposed, is an error the
// script sees, never a count taken from another holder.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "res/loader/AbstractLoader.h"

class ResLoaderHandle {
  public:
    explicit ResLoaderHandle(std::shared_ptr<AbstractLoader> loader) : loader_(std::move(loader)) {}

    void Release() {
        const AbstractLoader& l = Check("Release");
        released_ = true;
        loader_->Release();
        (void)l;
    }
    bool IsReleased() const { return released_; }
    bool IsValid() const { return !released_ && loader_ && !loader_->IsDisposed; }
    std::string Url() const { return loader_ ? loader_->Url : std::string(); }
    int32_t RefCount() const { return Check("RefCount").RefCount; }
    bool IsSuccess() const { return Check("IsSuccess").IsSuccess(); }
    std::shared_ptr<engine::Object> Result() const { return Check("Result").ResultObject; }
    const std::shared_ptr<AbstractLoader>& Loader() const { return loader_; }

  private:
    const AbstractLoader& Check(const char* member) const {
        if (!loader_) throw std::runtime_error(std::string(member) + ": no loader");
        if (released_)
            throw std::runtime_error(std::string(member) + ": loader [" + loader_->Url +
                                     "] already released");
        if (loader_->IsDisposed)
            throw std::runtime_error(std::string(member) + ": loader [" + loader_->Url + "] is disposed");
        return *loader_;
    }
    std::shared_ptr<AbstractLoader> loader_;
    bool released_ = false;
};
