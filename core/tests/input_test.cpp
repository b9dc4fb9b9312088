/*
 * Tests the input layer. Input and InputInfo serialize as JSON with keys in field order and enum
 * values written as their words. first_input walks a list of sources in order, skipping blocked
 * ones without reading them, and returns the first Input that a read yields. MockSource lets each
 * test script every source's answers and check which calls happen.
 */
#include "glyfo_core/input.hpp"

#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using glyfo_core::input::Availability;
using glyfo_core::input::first_input;
using glyfo_core::input::Input;
using glyfo_core::input::InputInfo;
using glyfo_core::input::InputKind;
using glyfo_core::input::InputSource;
using ::testing::Return;

// Overrides the three virtuals first_input relies on, so call counts can be enforced.
class MockSource : public InputSource {
 public:
  MOCK_METHOD(InputKind, kind, (), (const, override));
  MOCK_METHOD(bool, blocked, (), (override));
  MOCK_METHOD(std::optional<Input>, read, (), (override));
};

TEST(InputJson, KeysInFieldOrder) {
  EXPECT_EQ((Input{InputKind::selection, "hi \"there\""}).serialize(),
            R"({"kind":"selection","text":"hi \"there\""})");
  EXPECT_EQ((InputInfo{InputKind::clipboard, "Clipboard", "Reads the clipboard.",
                       Availability::needsPermission})
                .serialize(),
            R"({"kind":"clipboard","name":"Clipboard","note":"Reads the clipboard.",)"
            R"("availability":"needsPermission"})");
  // word is found by argument-dependent lookup in the input namespace, since no using declaration
  // names it.
  EXPECT_EQ(word(InputKind::typed), "typed");
  EXPECT_EQ(word(Availability::notBuilt), "notBuilt");
  // Text from another program may be broken UTF-8; writing it must not throw.
  EXPECT_NO_THROW((void)(Input{InputKind::clipboard, "a\xff"}).serialize());
}

TEST(InputSources, TheEmptyListGivesNothing) {
  const std::vector<std::unique_ptr<InputSource>> none;
  // With no sources there is nothing to ask, and the result is nullopt.
  EXPECT_EQ(first_input(none), std::nullopt);
}

// Trace: blocked answers true and is never read; empty is read and gives nullopt, so the walk goes
// on; offering gives "pizza", which is returned; later is never asked at all.
TEST(InputSources, BlockedSourcesAreNotReadAndTheFirstTextWins) {
  auto blocked = std::make_unique<MockSource>();
  auto empty = std::make_unique<MockSource>();
  auto offering = std::make_unique<MockSource>();
  auto later = std::make_unique<MockSource>();
  EXPECT_CALL(*blocked, blocked()).WillOnce(Return(true));
  EXPECT_CALL(*blocked, read()).Times(0);
  EXPECT_CALL(*empty, blocked()).WillOnce(Return(false));
  EXPECT_CALL(*empty, read()).WillOnce(Return(std::nullopt));
  EXPECT_CALL(*offering, blocked()).WillOnce(Return(false));
  EXPECT_CALL(*offering, read()).WillOnce(Return(Input{InputKind::clipboard, "pizza"}));
  EXPECT_CALL(*later, blocked()).Times(0);
  EXPECT_CALL(*later, read()).Times(0);

  // Expectations are set before the moves because the local unique_ptrs are null afterwards, and
  // the vector then owns the mocks.
  std::vector<std::unique_ptr<InputSource>> sources;
  sources.push_back(std::move(blocked));
  sources.push_back(std::move(empty));
  sources.push_back(std::move(offering));
  sources.push_back(std::move(later));
  EXPECT_EQ(first_input(sources), (Input{InputKind::clipboard, "pizza"}));
}

}  // namespace
