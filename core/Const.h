// Application-wide constants. Scripts read and write them.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace qel {

// A field whose initial value comes from the preference store, read when
// the field is first used (the store is open by then).
template <class T>
class PrefInitField {
  public:
    using Loader = T (*)();
    explicit PrefInitField(Loader load) : load_(load) {}
    operator T() const { return get(); }
    T get() const {
        std::call_once(once_, [this] { value_.store(load_()); });
        return value_.load();
    }
    PrefInitField& operator=(T v) {
        std::call_once(once_, [] {});
        value_.store(v);
        return *this;
    }

  private:
    Loader load_;
    mutable std::once_flag once_;
    mutable std::atomic<T> value_{};
};

class Const {
  public:
    static inline std::string PACKAGE_NAME = "borgo";
    static inline int FRAME_RATE = 30;
    // Edition settings of the build.
    static std::string PACKAGE_TW, PACKAGE_TW_3RD, PACKAGE_EN, PACKAGE_EN_3RD, PACKAGE_KR, PACKAGE_AZ,
        PACKAGE_EPIC;
    static inline std::string GAME_LANGUAGE_TW = "zh_tw";
    static inline std::string GAME_LANGUAGE_EN = "en_us";
    static inline std::string GAME_LANGUAGE_KR = "ko_kr";
    static inline std::string LOADING = "Loading/Windows/loading_window";
    static inline std::string LOADING_PAD = "Loading/Windows/loading_window_pad";
    static inline std::string LOADING_CUSTOM = "Loading/Windows/loading_window_custom";
    static inline std::string LOGO_TW = "loading_logo_tw";
    static inline std::string LOGO_EN = "loading_logo_en";
    static inline std::string LOGO_JA = "loading_logo_ja";
    // Preference "is_arabic_model" == 1 at first use; recomputed by the
    // engine configuration.
    static PrefInitField<bool> IS_ARABIC;
    // Preference "__wide_screen_max_aspect__" at first use; 0 means no limit.
    static PrefInitField<float> MAX_ASPECT;
};

}  // namespace qel
