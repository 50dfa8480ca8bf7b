/*
 * Takes the edition package names from build macros and gives the two preference-backed fields
 * loaders that run at first use, not during static initialisation.
 */
#include "core/Const.h"

#include "engine/prefs.h"
#include "qel_build_settings.h"

namespace qel {

std::string Const::PACKAGE_TW = QEL_PACKAGE_TW;
std::string Const::PACKAGE_TW_3RD = QEL_PACKAGE_TW_3RD;
std::string Const::PACKAGE_EN = QEL_PACKAGE_EN;
std::string Const::PACKAGE_EN_3RD = QEL_PACKAGE_EN_3RD;
std::string Const::PACKAGE_KR = QEL_PACKAGE_KR;
std::string Const::PACKAGE_AZ = QEL_PACKAGE_AZ;
std::string Const::PACKAGE_EPIC = QEL_PACKAGE_EPIC;

// A missing preference, or a value other than 1, reads as false.
PrefInitField<bool> Const::IS_ARABIC([] { return engine::PlayerPrefs::GetInt("is_arabic_model", 0) == 1; });
PrefInitField<float> Const::MAX_ASPECT([] {
    return engine::PlayerPrefs::GetFloat("__wide_screen_max_aspect__", 0.0f);
});

}  // namespace qel
