// Tests of json::Value and json::Object: integer normalisation, member order, last value kept.
#include "json/value.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tamrix::json {
namespace {

// Checks that integers get one kind by sign, and that an Object ends up sorted by name with the
// last value of a repeated name, whether built one member at a time or from a whole list. The
// object tests read results back by iterating, since iteration exposes the stored order that a
// lookup would hide.
std::vector<std::string> names_of(const Object& object) {
  std::vector<std::string> names;
  for (const auto& member : object) names.push_back(member.first);
  return names;
}

TEST(JsonValue, GivesEachIntegerOneKind) {
  EXPECT_EQ(Value(std::int64_t{5}).kind(), Kind::kUnsigned);
  EXPECT_EQ(Value(std::int64_t{5}), Value(std::uint64_t{5}));
  EXPECT_EQ(Value(0).kind(), Kind::kUnsigned);
  EXPECT_EQ(Value(-5).kind(), Kind::kSigned);
  EXPECT_EQ(Value(-5).as_signed(), -5);
  // Equality compares the held alternative first, so an unsigned 1 and a double 1.0 differ.
  EXPECT_NE(Value(1), Value(1.0));
}

TEST(JsonObject, KeepsMembersInByteOrderWithTheLastValue) {
  Object object;
  object.insert_or_assign("b", Value(1));
  // The lead byte 0xC3 sorts after ASCII only if bytes compare as unsigned; as signed chars it
  // would be negative and come first.
  object.insert_or_assign("\xC3\xA9", Value(2));
  object.insert_or_assign("B", Value(3));
  object.insert_or_assign("a", Value(4));
  object.insert_or_assign("b", Value(5));
  EXPECT_EQ(names_of(object), (std::vector<std::string>{"B", "a", "b", "\xC3\xA9"}));
  ASSERT_NE(object.find("b"), nullptr);
  EXPECT_EQ(*object.find("b"), Value(5));
  EXPECT_EQ(object.find("c"), nullptr);
  EXPECT_EQ(object.size(), 4u);
}

TEST(JsonObject, BuildsFromMembersInAnyOrder) {
  const struct {
    std::vector<Object::Member> members;
    std::vector<std::string> names;
    std::vector<Value> values;
  } cases[] = {
      {{}, {}, {}},
      {{{"a", 1}, {"b", 2}}, {"a", "b"}, {1, 2}},
      {{{"b", 1}, {"a", 2}}, {"a", "b"}, {2, 1}},
      {{{"a", 1}, {"a", 2}}, {"a"}, {2}},
      {{{"b", 1}, {"a", 2}, {"b", 3}, {"a", 4}, {"c", 5}}, {"a", "b", "c"}, {4, 3, 5}},
      // Two cycles of the permutation, (a c b) and (d e), and names that share a first byte.
      {{{"c", 1}, {"a", 2}, {"b", 3}, {"e", 4}, {"d", 5}, {"ab", 6}, {"", 7}},
       {"", "a", "ab", "b", "c", "d", "e"},
       {7, 2, 6, 3, 1, 5, 4}},
  };
  // Equal neighbours also count as out of order, so the case with "a" twice takes the sorting
  // path, where the earlier duplicate is dropped.
  for (const auto& c : cases) {
    const Object object = Object::from_members(c.members);
    EXPECT_EQ(names_of(object), c.names);
    std::vector<Value> values;
    for (const auto& member : object) values.push_back(member.second);
    EXPECT_EQ(values, c.values);
  }
}

TEST(JsonObject, SortsLargeObjectsKeepingTheLastValue) {
  // Beyond a few dozen members another sort takes over; it must keep the same guarantees.
  std::vector<Object::Member> members;
  std::map<std::string, Value> expected;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 100; ++i) {
      // 37 shares no factor with 100, so each k occurs once per round: i = 1, 2, 3 give 37, 74,
      // 11.
      const int k = (i * 37) % 100;  // a fixed shuffle of 0..99
      const std::string name = "member" + std::to_string(k);
      // Round 1 repeats each name with 1000 added, so member37 must end as 1037; an unstable sort
      // could keep 37.
      members.emplace_back(name, Value(round * 1000 + k));
      expected[name] = Value(round * 1000 + k);
    }
  }
  const Object object = Object::from_members(members);
  // The map also orders names by bytes, with member10 before member2, so both lists can be
  // compared position by position.
  std::vector<Object::Member> got(object.begin(), object.end());
  const std::vector<Object::Member> want(expected.begin(), expected.end());
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tamrix::json
