// The program's modules, loaded from beside the program at their first use: the alarm sound's
// and the keyring's, found, played or asked, and missing.
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/vcl/keyring.h"
#include "platform/vcl/program_module.h"
#include "platform/vcl/sound.h"

namespace {

int argc = 1;
char name[] = "program_modules_test";
char* argv[] = {name, nullptr};

}  // namespace

TEST(ProgramModules, TheSoundModulePlaysAndAMissingOneLeavesSoundsSilentSayingSoOnce)
{
    QApplication app(argc, argv);
    const std::string wav = (std::filesystem::path(KESTROV_PICTURES_DIR) / "Sounds" / "alarm.wav").string();

    ASSERT_TRUE(LoadSoundModuleFrom(KESTROV_PICTURES_DIR));
    // Offscreen there is no sound device: nothing is heard, and a second sound restarts the first.
    PlaySoundFile(wav);
    PlaySoundFile(wav);
    QCoreApplication::processEvents();

    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadSoundModuleFrom("/nonexistent"));
    PlaySoundFile(wav);
    PlaySoundFile(wav);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("kestrov: no sound: "), std::string::npos) << said;
    EXPECT_EQ(said.find("no sound", said.find("no sound") + 1), std::string::npos) << "said once: " << said;
}

TEST(ProgramModules, TheKeyringSaysWhyWhenItsModuleIsMissingAndAnswersOnceFound)
{
    QApplication app(argc, argv);
    SetModuleFolder("/nonexistent");
    KeyringAnswer answer = ReadKeyringSecret("kestrov-test", "nobody");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error.rfind("the keyring cannot be reached: ", 0), 0u) << answer.error;
    EXPECT_NE(answer.error.find("kestrov-keyring.so"), std::string::npos) << answer.error;

    // Found on the next call. Without a desktop keyring here, the answer is its refusal (or, where
    // one runs, that it holds nothing under this key), within the wait.
    SetModuleFolder(KESTROV_PICTURES_DIR);
    const auto start = std::chrono::steady_clock::now();
    answer = ReadKeyringSecret("kestrov-test", "nobody");
    EXPECT_LE(std::chrono::steady_clock::now() - start, KeyringWait + std::chrono::seconds(2));
    EXPECT_FALSE(answer.found);
    EXPECT_TRUE(answer.ok || !answer.error.empty());
    EXPECT_EQ(answer.error.find("cannot be reached"), std::string::npos) << answer.error;
    SetModuleFolder("");
}
