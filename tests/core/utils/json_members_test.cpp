#include "utils/json_members.h"

#include <gtest/gtest.h>

// What is cut out, and which texts are left to Qt's parser to read whole: the
// reader must never accept a text Qt refuses, since the cut-out would then
// hide the fault (a payload's event is read from the cut-out alone).
TEST(JsonMembersTest, CutsOutTheNamedMembersOfStrictObjectsOnly) {
    const QStringList keys{QStringLiteral("a"), QStringLiteral("b")};
    const struct {
        const char* name;
        QString json;
        std::optional<QByteArray> members; // nothing: left to Qt
    } cases[] = {
        {"in their order, repeated, with their spacing", R"( {"b" : [1, {"a": 2}], "c":"x", "a":"\"}", "b":null} )",
         QByteArray(R"({"b" : [1, {"a": 2}],"a":"\"}","b":null})")},
        {"a key with escapes is kept whatever it says", R"({"\u0061":1,"c\n":2,"d":3})",
         QByteArray(R"({"\u0061":1,"c\n":2})")},
        {"nested keys are not taken", R"({"c":{"a":1,"b":[{"a":2}]}})", QByteArray("{}")},
        {"empty", "{}", QByteArray("{}")},
        {"numbers, words and text beyond Latin", R"({"a":-0.5,"x":[0,10,true,false,null],"b":"سعر 😀"})",
         QByteArray(R"({"a":-0.5,"b":"سعر 😀"})")},
        {"not an object", R"(["a"])", std::nullopt},
        {"a byte order mark", QStringLiteral("\uFEFF{}"), std::nullopt},
        {"text after the object", R"({"a":1} x)", std::nullopt},
        {"two objects", R"({"a":1}{})", std::nullopt},
        {"an exponent", R"({"a":1,"x":2e1})", std::nullopt},
        {"a number with a bare point", R"({"x":1.})", std::nullopt},
        {"a leading zero", R"({"x":01})", std::nullopt},
        {"a control character in text", QStringLiteral("{\"x\":\"a\tb\"}"), std::nullopt},
        {"a surrogate escape", R"({"x":"\udc00"})", std::nullopt},
        {"an unknown escape", R"({"x":"\q"})", std::nullopt},
        {"a trailing comma", R"({"a":1,})", std::nullopt},
        {"a word cut short", R"({"x":tru})", std::nullopt},
        {"unclosed", R"({"a":[1)", std::nullopt},
        {"nested past the reader's depth",
         QStringLiteral("{\"x\":") + QString(600, QLatin1Char('[')) + QString(600, QLatin1Char(']')) + QLatin1Char('}'),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonMembers::only(c.json, keys), c.members);
    }
}
