// Every JSON reader of the runtime refuses nesting deeper than its limit with
// an error, instead of overflowing the stack, and still reads deep-but-fine
// documents.
#include <gtest/gtest.h>

#include "engine/assets/kinds.h"
#include "engine/json_parse.h"
#include "res/index/BundleResIndex.h"
#include "support/JsonNode.h"

namespace {

std::string Nested(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

}  // namespace

TEST(JsonDepth, EveryReaderRefusesTooDeepAndReadsTheLimit) {
    const std::string tooDeep = Nested(50000), atLimit = Nested(engine::kMaxJsonDepth);

    std::string err;
    rapidjson::Document d;
    EXPECT_FALSE(engine::ParseJsonLimited(d, tooDeep.data(), tooDeep.size(), &err));
    EXPECT_EQ(err, "JSON nested deeper than 512 levels at offset 512");
    EXPECT_TRUE(d.IsNull());
    EXPECT_TRUE(engine::ParseJsonLimited(d, atLimit.data(), atLimit.size(), &err)) << err;
    EXPECT_TRUE(d.IsArray());
    EXPECT_FALSE(engine::ParseJsonLimited(d, "{\"a\": ", 6, &err));
    EXPECT_EQ(err.rfind("malformed JSON at offset 6", 0), 0u) << err;

    // In place (the migration's catalogues).
    std::string deepCopy = tooDeep, okCopy = R"({"a": ["b"]})";
    EXPECT_FALSE(engine::ParseJsonLimitedInsitu(d, deepCopy.data(), &err));
    EXPECT_NE(err.find("nested deeper than 512"), std::string::npos) << err;
    ASSERT_TRUE(engine::ParseJsonLimitedInsitu(d, okCopy.data(), &err)) << err;
    EXPECT_STREQ(d["a"][0].GetString(), "b");

    // Configuration texts (engine configuration, custom loading, SDK messages).
    EXPECT_EQ(qel::ParseJson(tooDeep), nullptr);
    EXPECT_NE(qel::ParseJson(atLimit), nullptr);

    // Templates, materials and the other JSON kinds of a bundle.
    engine::EnsureAssetTypes();
    auto prepared = engine::PrepareAsset("deep", "GameObjectTemplate", "{\"children\": " + tooDeep + "}");
    auto resolve = [](const std::string&, const std::string&, const std::string&) {
        return engine::AssetPtr();
    };
    auto built = engine::BuildAsset(std::move(prepared), resolve);
    ASSERT_FALSE(built.ok());
    EXPECT_NE(built.error().message.find("nested deeper than"), std::string::npos) << built.error().message;

    // The resource catalogue.
    BundleMetaMap map;
    try {
        BundleResIndex::ParseCatalogue("{\"resources\": [], \"x\": " + tooDeep + "}", map);
        ADD_FAILURE() << "a too deep catalogue must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("too deep"), std::string::npos) << e.what();
    }
}
