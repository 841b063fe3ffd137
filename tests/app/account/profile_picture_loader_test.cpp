/*
 * Checks how a picked or photographed file becomes the profile picture. Scripted pickers stand in
 * for the gallery and the camera: a test starts a pick on the loader, then answers it with a path
 * or with nothing, and looks at the texture, the view's sprite, the log and the number of
 * announcements. The pictures are real files written to a temporary folder, so decoding and
 * scaling run for real. The pickers are process-wide instances, set before the loader exists and
 * cleared after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/account/ProfilePictureLoader.hpp"
#include "engine/core/Engine.hpp"
#include "platform/picker/ScriptedPickers.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

using platform::PickerPermission;

// Builds an opaque picture whose red channel follows the column and wraps at 256, so column 300
// has red 44.
std::shared_ptr<Texture> solid(int w, int h) {
    auto t = std::make_shared<Texture>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->setPixel(x, y, {static_cast<std::uint8_t>(x % 256), 80, 200, 255});
    return t;
}

void writeBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a loader opens it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// Sets up a loader with a view that already shows the default sprite, and counts its announcements
// in `picked`.
class ProfilePictureLoaderTest : public ::testing::Test {
protected:
    ProfilePictureLoaderTest() {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folder.
        dir = std::filesystem::temp_directory_path() / ("pagepop-pp-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        writeBytes(dir / "wide.png", solid(600, 300)->encodeToPNG());
        writeBytes(dir / "tiny.png", solid(10, 10)->encodeToPNG());
        writeBytes(dir / "photo.jpg", solid(200, 400)->encodeToJPG());
        std::ofstream(dir / "notes.png") << "this is not a picture";
        // A small PNG whose header announces 100000 x 100000 pixels.
        auto bomb = solid(16, 8)->encodeToPNG();
        for (int i = 0; i < 2; ++i) {
            const std::uint32_t v = 100000;
            // A PNG header holds the width at byte 16 and the height at byte 20, most significant
            // byte first. 100000 is 0x000186A0, so the loop writes 00 01 86 A0 at both places.
            for (int b = 0; b < 4; ++b) bomb[16 + i * 4 + b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
        }
        writeBytes(dir / "bomb.png", bomb);

        platform::GalleryPicker::setInstance(gallery);
        platform::CameraPicker::setInstance(camera);
        SceneObject& o = engine.createObject("ProfilePicture");
        view = &o.addComponent<UiImage>();
        defaultSprite = Sprite::whole(solid(64, 64));
        view->setSprite(defaultSprite);
        loader = &o.addComponent<ProfilePictureLoader>();
        loader->viewImage = view;
        loader->defaultView = defaultSprite;
        loader->OnImagePicked.subscribe([this] { ++picked; });
    }
    ~ProfilePictureLoaderTest() override {
        platform::GalleryPicker::setInstance(nullptr);
        platform::CameraPicker::setInstance(nullptr);
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    // Starts a gallery pick and answers it at once. The assertion fails if the loader opened no
    // pick, for instance for lack of permission; it leaves only this helper, not the calling test.
    void pick(const char* name) {
        loader->pickImageFromGallery();
        ASSERT_TRUE(gallery->complete(path(name)));
    }

    std::filesystem::path dir;
    Engine engine;
    std::shared_ptr<platform::ScriptedGalleryPicker> gallery = std::make_shared<platform::ScriptedGalleryPicker>();
    std::shared_ptr<platform::ScriptedCameraPicker> camera = std::make_shared<platform::ScriptedCameraPicker>();
    UiImage* view = nullptr;
    Sprite defaultSprite;
    ProfilePictureLoader* loader = nullptr;
    int picked = 0;
};

TEST_F(ProfilePictureLoaderTest, AskForTheGalleryPermissionAtStartWhenNotGranted) {
    engine.runFrame(0.02f);
    EXPECT_TRUE(gallery->permissionRequests.empty());

    gallery->permission = PickerPermission::ShouldAsk;
    // The fixture's loader has already had its first frame, so a second one is needed to see the
    // request made at the start.
    auto& other = engine.createObject("Other").addComponent<ProfilePictureLoader>();
    engine.runFrame(0.02f);
    (void)other;
    ASSERT_EQ(gallery->permissionRequests.size(), 1u);
    EXPECT_FALSE(gallery->permissionRequests[0]);  // read and write
}

TEST_F(ProfilePictureLoaderTest, APickedPhotoIsLoadedSmallShownAndAnnounced) {
    test::LogCapture log;
    pick("wide.png");
    ASSERT_EQ(gallery->picks.size(), 1u);
    EXPECT_EQ(gallery->picks[0].title, "");
    EXPECT_EQ(gallery->picks[0].mimeType, "image/*");
    EXPECT_TRUE(log.contains(LogKind::Information, path("wide.png")));

    auto t = loader->getProfilePicture();
    ASSERT_TRUE(t);
    // The longer side is brought down to 256 and the other follows in proportion: 600 x 300
    // becomes 256 x 128.
    EXPECT_EQ(t->width(), 256);
    EXPECT_EQ(t->height(), 128);
    EXPECT_TRUE(t->mipmaps());
    ASSERT_TRUE(view->sprite());
    EXPECT_EQ(view->sprite()->texture, t);
    EXPECT_EQ(view->sprite()->rect.width, 256.0f);
    EXPECT_EQ(view->sprite()->rect.height, 128.0f);
    EXPECT_EQ(view->sprite()->pivot.x, 0.5f);
    EXPECT_EQ(picked, 1);
}

// A 10 x 10 picture is neither enlarged nor refused: it is stored and announced, but the view
// keeps the default sprite.
TEST_F(ProfilePictureLoaderTest, ATinyPhotoIsKeptButNotShown) {
    pick("tiny.png");
    ASSERT_TRUE(loader->getProfilePicture());
    EXPECT_EQ(loader->getProfilePicture()->width(), 10);
    EXPECT_EQ(view->sprite()->texture, defaultSprite.texture);
    EXPECT_EQ(picked, 1);
}

TEST_F(ProfilePictureLoaderTest, CancellingKeepsTheEarlierPhoto) {
    pick("wide.png");
    auto earlier = loader->getProfilePicture();
    test::LogCapture log;
    loader->pickImageFromGallery();
    ASSERT_TRUE(gallery->complete(std::nullopt));
    // The cancelled pick still writes one information line, yet raises no announcement.
    EXPECT_EQ(log.count(LogKind::Information), 1u);
    EXPECT_EQ(loader->getProfilePicture(), earlier);
    EXPECT_EQ(picked, 1);
}

TEST_F(ProfilePictureLoaderTest, FilesThatAreNoPictureOrAnnounceTooManyPixelsChangeNothing) {
    pick("wide.png");
    auto earlier = loader->getProfilePicture();
    // Three ways to fail: text under a picture's name, a header announcing 10,000,000,000 pixels,
    // and a path with no file. Each must warn once and leave texture and sprite as the same
    // objects as before.
    for (const char* name : {"notes.png", "bomb.png", "missing.png"}) {
        test::LogCapture log;
        pick(name);
        EXPECT_EQ(log.count(LogKind::Warning, "Picture refused"), 1u) << name;
        EXPECT_EQ(loader->getProfilePicture(), earlier) << name;
        EXPECT_EQ(view->sprite()->texture, earlier) << name;
    }
    EXPECT_EQ(picked, 1);
}

TEST_F(ProfilePictureLoaderTest, WithoutPermissionThePickerAsksForItAndShowsNothing) {
    // Even after a refusal a pick asks again, and it ends there: no pick is left pending for a
    // later answer.
    gallery->permission = PickerPermission::Denied;
    loader->pickImageFromGallery();
    EXPECT_FALSE(gallery->pending());
    EXPECT_EQ(gallery->permissionRequests.size(), 1u);

    camera->permission = PickerPermission::ShouldAsk;
    loader->pickImageFromCamera();
    EXPECT_FALSE(camera->pending());
    EXPECT_EQ(camera->permissionRequests, 1);
}

TEST_F(ProfilePictureLoaderTest, TheCameraTakesAJpegOfAnySizeAndItIsLoadedTheSameWay) {
    loader->pickImageFromCamera();
    ASSERT_EQ(camera->shots.size(), 1u);
    EXPECT_EQ(camera->shots[0].maxSize, -1);
    EXPECT_TRUE(camera->shots[0].saveAsJpeg);
    EXPECT_EQ(camera->shots[0].camera, platform::PreferredCamera::Default);
    ASSERT_TRUE(camera->complete(path("photo.jpg")));
    ASSERT_TRUE(loader->getProfilePicture());
    // Here the height is the longer side, so 200 x 400 becomes 128 x 256.
    EXPECT_EQ(loader->getProfilePicture()->width(), 128);
    EXPECT_EQ(loader->getProfilePicture()->height(), 256);
    EXPECT_EQ(picked, 1);
}

TEST_F(ProfilePictureLoaderTest, ClearShowsTheDefaultViewAndFreesThePhoto) {
    pick("wide.png");
    // Held weakly so that the test itself does not keep the texture alive; a reference left in the
    // loader or in the view's sprite would stop it from expiring.
    std::weak_ptr<Texture> photo = loader->getProfilePicture();
    loader->clear();
    EXPECT_FALSE(loader->getProfilePicture());
    EXPECT_EQ(view->sprite()->texture, defaultSprite.texture);
    EXPECT_TRUE(photo.expired());
}

TEST_F(ProfilePictureLoaderTest, AnAnswerAfterTheLoaderIsGoneIsDropped) {
    loader->pickImageFromGallery();
    loader->object().destroyImmediate();
    // The picker still has its pick open and accepts the answer, but the callback must not reach
    // the destroyed loader.
    EXPECT_TRUE(gallery->complete(path("wide.png")));
    EXPECT_EQ(picked, 0);
}

}  // namespace
}  // namespace pagepop::app
