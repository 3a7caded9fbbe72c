#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/analytics.hpp"
#include "app/social/share_actions.hpp"
#include "app/social/share_facility.hpp"
#include "app/social/share_texts.hpp"
#include "app/ui/image.hpp"
#include "app/ui/widgets.hpp"
#include "social_test_support.hpp"

namespace zepo::social {
namespace {

namespace fs = std::filesystem;

std::string errorText(const rt::Future<void>& f) {
  try {
    f.get();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class ShareActions : public ::testing::Test {
 protected:
  ShareActions() : analyticsScope_(analytics_) {}
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zepo-share-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::size_t filesInDir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  rt::VirtualScheduler loop_;
  shell::RecordingAnalyticsSink analytics_;
  shell::ScopedAnalyticsSink analyticsScope_;
  RecordingShareFacility facility_{loop_};
  fs::path dir_;
};

TEST_F(ShareActions, InviteSharesTheTextAloneThenTracks) {
  struct Case {
    session::GameType type;
    std::string word;
  };
  for (const auto& c : {Case{session::GameType::quelt, "quelt"}, Case{session::GameType::boli, "boli"}}) {
    facility_.requests.clear();
    analytics_.events.clear();
    auto done = shareMatchInvite(facility_, loop_, " abc123 ", c.type);
    loop_.runUntilIdle();
    ASSERT_TRUE(done.succeeded());
    ASSERT_EQ(facility_.requests.size(), 1u);
    const ShareRequest& r = facility_.requests[0];
    EXPECT_EQ(r.text, matchInviteShareMessage("ABC123"));
    EXPECT_FALSE(r.title);
    EXPECT_FALSE(r.subject);
    EXPECT_TRUE(r.files.empty());
    ASSERT_EQ(analytics_.events.size(), 1u);
    EXPECT_EQ(analytics_.events[0].name, "invite_shared");
    EXPECT_EQ(analytics_.events[0].properties, nlohmann::json({{"game_type", c.word}}));
  }
}

TEST_F(ShareActions, InviteShareFailuresAreSwallowedAndNotTracked) {
  int told = 0;
  auto sub = inviteShareFailures().listen([&] { ++told; });
  facility_.failWith = "Failed to launch mailto:?body=x";
  auto failed = shareMatchInvite(facility_, loop_, "abc", session::GameType::quelt);
  facility_.failWith.reset();
  facility_.throwOnShare = true;
  auto thrown = shareMatchInvite(facility_, loop_, "abc", session::GameType::boli);
  loop_.runUntilIdle();
  EXPECT_TRUE(failed.succeeded());
  EXPECT_TRUE(thrown.succeeded());
  EXPECT_EQ(facility_.requests.size(), 2u);
  EXPECT_TRUE(analytics_.events.empty());
  // Each failure is announced, in words for the user, for the page that
  // offered the share.
  EXPECT_EQ(told, 2);
  EXPECT_EQ(inviteShareFailures().lastText(),
            "Couldn't open a mail program to share the invite. Give your friends the code ABC instead.");
  shareMatchInvite(facility_, loop_, "abc", session::GameType::boli).ignore();
  facility_.throwOnShare = false;
  shareMatchInvite(facility_, loop_, "abc", session::GameType::boli).ignore();
  loop_.runUntilIdle();
  EXPECT_EQ(told, 3) << "a share that worked announces nothing";
}

TEST_F(ShareActions, InviteThroughTheDesktopFacilityOpensAMailDraft) {
  std::vector<std::string> opened;
  bool opens = true;
  DesktopShareFacility desktop(loop_, [&](const std::string& link) {
    opened.push_back(link);
    return opens;
  });
  auto ok = shareMatchInvite(desktop, loop_, "ab1", session::GameType::boli);
  opens = false;
  auto refused = shareMatchInvite(desktop, loop_, "ab1", session::GameType::boli);
  loop_.runUntilIdle();
  EXPECT_TRUE(ok.succeeded());
  EXPECT_TRUE(refused.succeeded());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], mailtoShareLink(matchInviteShareMessage("AB1"), std::nullopt));
  EXPECT_EQ(analytics_.names(), std::vector<std::string>({"invite_shared"}));
}

TEST_F(ShareActions, DesktopFacilityRejections) {
  std::vector<std::string> opened;
  DesktopShareFacility refusing(loop_, [&](const std::string& link) {
    opened.push_back(link);
    return false;
  });
  ShareRequest withFile{"text", "Zepo", "Zepo", {{"/tmp/p.png", "image/png"}}};
  ShareRequest empty{"", std::nullopt, std::nullopt, {}};
  ShareRequest plain{"hi there", std::nullopt, std::string("Zepo"), {}};
  auto file = refusing.share(withFile);
  auto none = refusing.share(empty);
  auto launch = refusing.share(plain);
  loop_.runUntilIdle();
  EXPECT_EQ(errorText(file), "Sharing files not supported on Linux");
  EXPECT_NE(errorText(none), "");
  EXPECT_EQ(errorText(launch), "Failed to launch mailto:?subject=Zepo&body=hi%20there");
  EXPECT_EQ(opened, std::vector<std::string>({"mailto:?subject=Zepo&body=hi%20there"}));
}

TEST_F(ShareActions, ResultPictureIsWrittenAndSharedWithTextAndTitle) {
  ui::Tree tree;
  auto boundary = ui::make<ui::RepaintBoundary>(ui::Box::color(ui::Color(0xFF336699)));
  boundary->setKey("result");
  tree.setSize({40, 20});
  tree.setRoot(boundary);
  tree.flushLayout();
  loop_.setWallTime(rt::WallTime(std::chrono::milliseconds(1700000000123)));

  auto done = captureAndShareResult(facility_, loop_, tree, "result", "Match over in 3v3", "3v3", dir_.string());
  // While the share runs: the picture, alone in a folder of its own that
  // only the user may enter.
  ASSERT_EQ(facility_.requests.size(), 1u);
  ASSERT_EQ(facility_.requests[0].files.size(), 1u);
  const fs::path path = facility_.requests[0].files[0].path;
  EXPECT_EQ(path.filename(), "zepo-share-1700000000123.png");
  const fs::path folder = path.parent_path();
  EXPECT_EQ(folder.parent_path(), dir_);
  EXPECT_EQ(folder.filename().string().rfind("zepo-share-", 0), 0u);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::is_symlink(folder));
  EXPECT_EQ(facility_.requests[0], (ShareRequest{"Match over in 3v3", "3v3", "3v3", {{path.string(), "image/png"}}}));
  ui::Image written = ui::Image::loadPng(path.string());
  ASSERT_TRUE(written);
  EXPECT_EQ(written.width(), 120);  // pixel ratio 3
  EXPECT_EQ(written.height(), 60);
  EXPECT_EQ(written.pixel(60, 30), ui::Color(0xFF336699));
  // Once the share is done, both are gone.
  loop_.runUntilIdle();
  ASSERT_TRUE(done.succeeded());
  EXPECT_EQ(filesInDir(), 0u);

  // Two pictures of the same instant never share a name.
  auto first = captureAndShareResult(facility_, loop_, tree, "result", "a", "Zepo", dir_.string());
  auto second = captureAndShareResult(facility_, loop_, tree, "result", "b", "Zepo", dir_.string());
  ASSERT_EQ(facility_.requests.size(), 3u);
  EXPECT_NE(facility_.requests[1].files[0].path, facility_.requests[2].files[0].path);
  loop_.runUntilIdle();
  EXPECT_EQ(filesInDir(), 0u);
}

TEST_F(ShareActions, ResultShareFailuresReachTheCallerAndThePictureIsRemoved) {
  ui::Tree tree;
  auto boundary = ui::make<ui::RepaintBoundary>(ui::Box::color(ui::Color(0xFF00FF00)));
  boundary->setKey("result");
  tree.setSize({10, 10});
  tree.setRoot(boundary);
  tree.flushLayout();

  // The desktop facility refuses files: the picture is written, then the
  // share fails and the picture goes.
  DesktopShareFacility desktop(loop_, [](const std::string&) { return true; });
  auto refused = captureAndShareResult(desktop, loop_, tree, "result", "text", "Zepo", dir_.string());
  EXPECT_EQ(filesInDir(), 1u);
  loop_.runUntilIdle();
  EXPECT_EQ(errorText(refused), "Sharing files not supported on Linux");
  EXPECT_EQ(filesInDir(), 0u);

  // A facility that throws instead of failing its future.
  facility_.throwOnShare = true;
  auto thrown = captureAndShareResult(facility_, loop_, tree, "result", "text", "Zepo", dir_.string());
  loop_.runUntilIdle();
  EXPECT_TRUE(thrown.failed());
  EXPECT_EQ(filesInDir(), 0u);
  facility_.throwOnShare = false;
  facility_.requests.clear();

  // A directory that cannot be written fails before anything is shared.
  auto unwritable =
      captureAndShareResult(facility_, loop_, tree, "result", "text", "Zepo", (dir_ / "missing").string());
  loop_.runUntilIdle();
  EXPECT_NE(errorText(unwritable).find("Could not create a folder"), std::string::npos);
  EXPECT_TRUE(facility_.requests.empty());
}

TEST_F(ShareActions, WithoutAMountedRepaintBoundaryNothingIsWrittenOrShared) {
  ui::Tree tree;
  auto plain = ui::Box::color(ui::Color(0xFF000000));
  plain->setKey("plain");
  tree.setSize({10, 10});
  tree.setRoot(plain);
  tree.flushLayout();
  auto detached = ui::make<ui::RepaintBoundary>(ui::Box::color(ui::Color(0xFF000000)));
  detached->setKey("detached");

  for (const char* key : {"missing", "plain", "detached"}) {
    auto done = captureAndShareResult(facility_, loop_, tree, key, "text", "Zepo", dir_.string());
    loop_.runUntilIdle();
    EXPECT_TRUE(done.succeeded()) << key;
  }
  EXPECT_TRUE(facility_.requests.empty());
  EXPECT_EQ(filesInDir(), 0u);
}

}  // namespace
}  // namespace zepo::social
