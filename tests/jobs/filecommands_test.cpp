/*
 * Runs encryptFiles, decryptFiles and recogniseFile on real files in a scratch directory. The loop
 * tests write the inputs, build a Selection of their paths, run the loop with a recording
 * reporter, then compare the LoopOutcome counts, the recorded reports and the bytes left on disk.
 * Expected ciphertext comes from the support code's encryptedForm, so a loop's output is compared
 * with content it did not write itself. Most runs use systemEnv(); the fault test passes a
 * FaultEnv to make a chosen rename fail. The fixture's reporter keeps its events and its stop
 * counter from one loop to the next, so a test that runs several loops resets whatever it checks
 * again.
 */
#include "jobs/filecommands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/status.h"
#include "cipher/trailer.h"
#include "cipher/transform.h"
#include "support/expected.h"
#include "support/faultenv.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using talvorin::systemErrorText;
using talvorin::systemEnv;
using namespace talvorin::cipher;
using namespace talvorin::jobs;

namespace {

using namespace talvorin::testing;

// The whole file expected after encrypting `plain`, trailer included. `plain` is taken by value so
// that it can be moved on; a caller that passes a named buffer keeps its own copy.
Bytes encrypted(Bytes plain, std::span<const std::uint8_t> password, Mode mode)
{
    return encryptedForm(std::move(plain), password, mode);
}

// One report as the loop made it. The defaulted comparison covers kind, path and text together, so
// a whole list of events can be checked with one EXPECT_EQ, order included.
struct Event {
    enum Kind { Refused, Failed } kind;
    fs::path file;
    std::string message;
    bool operator==(const Event&) const = default;
};

// GoogleTest finds this operator when it prints a mismatch; without it a failed comparison would
// show the raw bytes of the Event.
std::ostream& operator<<(std::ostream& os, const Event& e)
{
    return os << (e.kind == Event::Refused ? "refused " : "failed ") << e.file << ": " << e.message;
}

// Keeps the reports in the order they arrive and can play a program that is closing: stopRequested
// counts how often it is asked and says yes once the count passes stopAfter.
class RecordingReporter : public Reporter {
public:
    void refused(const fs::path& file, const std::string& message) override
    {
        events.push_back({Event::Refused, file, message});
    }
    void failed(const fs::path& file, const std::string& message) override
    {
        events.push_back({Event::Failed, file, message});
    }
    // Asks to stop once this many files have been handled.
    bool stopRequested() override { return stopAfter >= 0 && ++asked > stopAfter; }
    std::vector<Event> events;
    // Negative means never stop. The test for it comes first and short-circuits, so `asked` does
    // not move while stopping is off.
    int stopAfter = -1;
    // Counts over the reporter's whole life, not per loop; reset it to 0 before another loop that
    // should stop at the same place.
    int asked = 0;
};

// Holds a byte above 0x7F, so the password is handled as raw bytes and not as ASCII. The escape
// ends at E9 because the following 's' is no hex digit, which makes six bytes in all.
const Bytes kPassword = bytesOf("s\xE9same");

class FileCommandsTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes files relative
    // to an empty path.
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    Selection selectionOf(std::vector<std::string> names) const { return Selection::of(dir_.string(), names); }

    ScratchDir scratch_{"talvorin-loop"};
    // Refers into scratch_, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    const fs::path& dir_ = scratch_.path();
    RecordingReporter reporter_;
};

TEST_F(FileCommandsTest, EncryptsEveryFileAndDecryptsThemBack)
{
    const std::vector<std::string> names = {"LETTER.TXT", "my notes.txt", "data.bin"};
    std::vector<Bytes> plain;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Sizes 40000, 40007 and 40014, each filled with its own letter, so outputs swapped
        // between files or cut to a common length would not compare equal.
        plain.push_back(Bytes(40000 + i * 7, static_cast<std::uint8_t>('a' + i)));
        writeBytes(dir_ / names[i], plain.back());
    }
    const Selection sel = selectionOf(names);

    int yields = 0;
    LoopOutcome out = encryptFiles(sel, kPassword, Mode::Text, {}, reporter_, systemEnv(), [&] { ++yields; });
    EXPECT_EQ(out.done, 3);
    EXPECT_EQ(out.failed + out.refused, 0);
    EXPECT_TRUE(reporter_.events.empty());
    // An exact count: six calls for three files of this size, two for each. A change in how often
    // the loop yields shows up here.
    EXPECT_EQ(yields, 3 * 2);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(readBytes(dir_ / names[i]), encrypted(plain[i], kPassword, Mode::Text)) << names[i];

    // No mode is passed: decryption takes it from each file's trailer.
    out = decryptFiles(sel, kPassword, {}, reporter_, systemEnv());
    EXPECT_EQ(out.done, 3);
    EXPECT_FALSE(out.lastRefused);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(readBytes(dir_ / names[i]), plain[i]) << names[i];
    EXPECT_TRUE(reporter_.events.empty());
}

TEST_F(FileCommandsTest, DecryptsEachFileInItsOwnMode)
{
    const Bytes text = bytesOf("Plain text\r\nwith lines\r\n");
    // Includes a zero byte and values above 127, which a text-only path could not be relied on to
    // bring back.
    const Bytes full = {0, 1, 2, 200, 255, 'x'};
    writeBytes(dir_ / "a.txt", encrypted(text, kPassword, Mode::Text));
    writeBytes(dir_ / "b.bin", encrypted(full, kPassword, Mode::Full));

    const LoopOutcome out = decryptFiles(selectionOf({"a.txt", "b.bin"}), kPassword, {}, reporter_, systemEnv());
    EXPECT_EQ(out.done, 2);
    EXPECT_EQ(readBytes(dir_ / "a.txt"), text);
    EXPECT_EQ(readBytes(dir_ / "b.bin"), full);
}

// Refused and failed files are reported and the loop goes on; only a refusal
// of the last file counts as lastRefused.
TEST_F(FileCommandsTest, RefusedAndFailedFilesAreReportedAndSkipped)
{
    const Bytes plain = bytesOf("x");
    const Bytes good = encrypted(plain, kPassword, Mode::Full);
    // The full trailer without its first character: one byte less than the shortest file that can
    // be accepted.
    const Bytes tooShort = bytesOf(std::string(kFullTrailer).substr(1));
    const Bytes noTrailer = bytesOf("just a plain file, long enough to be judged");

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::optional<Bytes>>> files;  // nullopt: not created
        std::vector<Event::Kind> reported;                                // in order
        int done;
        bool lastRefused;
    } cases[] = {
        {"refused in the middle", {{"1", good}, {"2", noTrailer}, {"3", good}}, {Event::Refused}, 2, false},
        {"refused at the end", {{"1", good}, {"2", good}, {"3", tooShort}}, {Event::Refused}, 2, true},
        {"missing file", {{"1", std::nullopt}, {"2", good}}, {Event::Failed}, 1, false},
        {"missing last file", {{"1", good}, {"2", std::nullopt}}, {Event::Failed}, 1, false},
        {"refused then failed", {{"1", noTrailer}, {"2", std::nullopt}, {"3", good}},
         {Event::Refused, Event::Failed}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const auto& [name, bytes] : c.files) {
            // The cases share the names 1, 2 and 3, so a file left by the case before must go, or
            // a "missing" file would exist. Removing a name that is not there is no error.
            fs::remove(dir_ / name);
            if (bytes)
                writeBytes(dir_ / name, *bytes);
            names.push_back(name);
        }
        reporter_.events.clear();
        const LoopOutcome out = decryptFiles(selectionOf(names), kPassword, {}, reporter_, systemEnv());
        EXPECT_EQ(out.done, c.done);
        // Only a refusal counts: in "missing last file" the last file fails, and the flag stays
        // false.
        EXPECT_EQ(out.lastRefused, c.lastRefused);
        // Fatal on purpose: the loop below indexes events by the expected count and would read
        // past the end of a shorter list.
        ASSERT_EQ(reporter_.events.size(), c.reported.size());
        for (std::size_t i = 0; i < c.reported.size(); ++i)
            EXPECT_EQ(reporter_.events[i].kind, c.reported[i]);
        EXPECT_EQ(out.refused + out.failed, static_cast<int>(c.reported.size()));

        for (const auto& [name, bytes] : c.files) {
            if (!bytes)
                continue;
            // Processed files are decrypted; refused ones are left as they were.
            EXPECT_EQ(readBytes(dir_ / name), *bytes == good ? plain : *bytes) << name;
        }
    }
}

TEST_F(FileCommandsTest, ReportsCarryTheExactTexts)
{
    writeBytes(dir_ / "short", bytesOf(std::string(kTextTrailer).substr(1)));
    // Longer than a trailer, so it gets past the length check and is refused with the other text.
    writeBytes(dir_ / "plain", bytesOf("-text method/qz-talvorin but in lower case"));
    const LoopOutcome out = decryptFiles(selectionOf({"short", "plain", "gone"}), kPassword, {}, reporter_, systemEnv());
    EXPECT_EQ(out.refused, 2);
    EXPECT_EQ(out.failed, 1);
    // The two refusals carry the bare text, while the failure's message begins with the file's
    // path. The reports come in the order of the selection.
    const std::vector<Event> expected = {
        {Event::Refused, dir_ / "short", std::string(kTooShortRefusal)},
        {Event::Refused, dir_ / "plain", std::string(kNoTrailerRefusal)},
        {Event::Failed, dir_ / "gone", (dir_ / "gone").string() + ": " + systemErrorText(ENOENT)},
    };
    EXPECT_EQ(reporter_.events, expected);
}

TEST_F(FileCommandsTest, SeveralFilesKeepBackupsUnderTheirDefaultNames)
{
    const Bytes letter = bytesOf("letter"), notes = bytesOf("notes");
    writeBytes(dir_ / "LETTER.TXT", letter);
    writeBytes(dir_ / "NOTES.TXT", notes);
    writeBytes(dir_ / "OLD.tlv", bytesOf("already ends in the backup letters"));

    // The chosen name only applies to a single file; OLD.tlv would be its own
    // backup and is refused whole, the others still go through.
    const BackupChoice backup{true, dir_ / "ignored.bak"};
    const LoopOutcome out =
        encryptFiles(selectionOf({"LETTER.TXT", "OLD.tlv", "NOTES.TXT"}), kPassword, Mode::Full, backup, reporter_, systemEnv());
    EXPECT_EQ(out.done, 2);
    EXPECT_EQ(out.failed, 1);
    ASSERT_EQ(reporter_.events.size(), 1u);
    EXPECT_EQ(reporter_.events[0].file, dir_ / "OLD.tlv");
    // rfind with start position 0 can match only at the beginning, so this checks that the message
    // starts with the path and leaves the rest of the wording open.
    EXPECT_EQ(reporter_.events[0].message.rfind((dir_ / "OLD.tlv").string() + ": ", 0), 0u);
    EXPECT_EQ(readBytes(dir_ / "OLD.tlv"), bytesOf("already ends in the backup letters"));

    EXPECT_EQ(readBytes(dir_ / "LETTER.tlv"), letter);
    EXPECT_EQ(readBytes(dir_ / "NOTES.tlv"), notes);
    EXPECT_EQ(readBytes(dir_ / "LETTER.TXT"), encrypted(letter, kPassword, Mode::Full));
    EXPECT_FALSE(fs::exists(dir_ / "ignored.bak"));
}

TEST_F(FileCommandsTest, SingleFileKeepsItsBackupUnderTheChosenOrDefaultName)
{
    const Bytes plain = bytesOf("one file");
    // The empty path stands for no chosen name; the backup then takes the file's name with the
    // extension replaced, ONE.TXT giving ONE.tlv.
    for (const fs::path& name : {dir_ / "chosen.bak", fs::path()}) {
        // Written anew on each pass, because the pass before left ONE.TXT encrypted.
        writeBytes(dir_ / "ONE.TXT", plain);
        const LoopOutcome out =
            encryptFiles(Selection::single(dir_ / "ONE.TXT"), kPassword, Mode::Text, {true, name}, reporter_, systemEnv());
        EXPECT_EQ(out.done, 1);
        EXPECT_EQ(readBytes(name.empty() ? dir_ / "ONE.tlv" : name), plain);
    }
}

// A wrong password is not detected; encrypting its output with that same
// password gives the encrypted file back.
TEST_F(FileCommandsTest, WrongPasswordIsUndetectedAndReversible)
{
    const Bytes plain = bytesOf("The quick brown fox jumps over the lazy dog.");
    const Bytes cipher = encrypted(plain, kPassword, Mode::Text);
    writeBytes(dir_ / "f.txt", cipher);
    const Bytes wrong = bytesOf("sesame");
    const Selection sel = Selection::single(dir_ / "f.txt");

    LoopOutcome out = decryptFiles(sel, wrong, {}, reporter_, systemEnv());
    EXPECT_EQ(out.done, 1);
    const Bytes garbled = readBytes(dir_ / "f.txt");
    // Decryption drops the trailer and otherwise keeps the length, whatever the password.
    EXPECT_EQ(garbled.size(), cipher.size() - kTrailerSize);
    EXPECT_NE(garbled, plain);

    // The mode must be the one the file was first encrypted in, or the bytes and the trailer would
    // not match the original.
    out = encryptFiles(sel, wrong, Mode::Text, {}, reporter_, systemEnv());
    EXPECT_EQ(out.done, 1);
    EXPECT_EQ(readBytes(dir_ / "f.txt"), cipher);
    EXPECT_TRUE(reporter_.events.empty());
}

// A stop asked for (the program is closing) ends the loop between files:
// the file in hand is finished, the rest are left as they were.
TEST_F(FileCommandsTest, StopRequestEndsTheLoopBetweenFiles)
{
    writeBytes(dir_ / "a.txt", "first");
    writeBytes(dir_ / "b.txt", "second");
    const Selection sel = selectionOf({"a.txt", "b.txt"});
    // The loop asks before each file: the first answer is 1 > 1, no, so a.txt is done; the second
    // is 2 > 1, yes, so b.txt is not begun.
    reporter_.stopAfter = 1;
    LoopOutcome out = encryptFiles(sel, kPassword, Mode::Full, {}, reporter_, systemEnv());
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.done, 1);
    EXPECT_EQ(readBytes(dir_ / "a.txt"), encrypted(bytesOf("first"), kPassword, Mode::Full));
    EXPECT_EQ(readString(dir_ / "b.txt"), "second");

    // The first loop left the count at 2; without the reset the next question would give 3 > 1 and
    // stop before a.txt.
    reporter_.asked = 0;
    out = decryptFiles(sel, kPassword, {}, reporter_, systemEnv());
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(readString(dir_ / "a.txt"), "first");

    reporter_.stopAfter = -1;
    // Both files hold plain text again at this point, a.txt decrypted by the second loop and b.txt
    // never touched, so both are encrypted.
    out = encryptFiles(sel, kPassword, Mode::Full, {}, reporter_, systemEnv());
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(out.done, 2);
}

// The loop's jobs change the disk through the caller's Env: a disk that
// fails the second file's final rename fails that file alone, which stays
// as it was with no temp file left; the first stays done, and the third is
// done too, or, when the reporter stops there (the program closing after
// the error box), left untouched.
TEST_F(FileCommandsTest, AFaultOnTheSecondOfThreeFilesFailsThatFileAlone)
{
    const std::vector<std::string> names = {"one.txt", "two.txt", "three.txt"};
    const std::vector<Bytes> plain = {bytesOf("first file"), Bytes(70000, 'b'), bytesOf("third file")};
    for (const Direction d : {Direction::Encrypt, Direction::Decrypt}) {
        for (const bool stopAtFailure : {false, true}) {
            SCOPED_TRACE(std::string(d == Direction::Encrypt ? "encrypt" : "decrypt") +
                         (stopAtFailure ? ", stop at the failure" : ""));
            // What each file holds before the run and what it should hold if its job succeeds; the
            // two swap roles with the direction.
            std::vector<Bytes> before, after;
            for (std::size_t i = 0; i < names.size(); ++i) {
                const Bytes enc = encrypted(plain[i], kPassword, Mode::Full);
                before.push_back(d == Direction::Encrypt ? plain[i] : enc);
                after.push_back(d == Direction::Encrypt ? enc : plain[i]);
                writeBytes(dir_ / names[i], before.back());
            }
            // The failing file's rename may wait for a batch's, so the stop
            // comes once it is in hand, not once its failure is told.
            RecordingReporter reporter;
            // Questions one and two are answered no, so the second file is taken in hand; the
            // third question, 3 > 2, stops the loop before three.txt.
            if (stopAtFailure)
                reporter.stopAfter = 2;
            talvorin::testing::FaultEnv env;
            // Without backups each file takes one rename, so the second rename is that of two.txt.
            // The env is made anew for each combination, which starts its count again.
            env.failOn(talvorin::testing::FaultEnv::Call::Rename, 2, EIO);

            const LoopOutcome out = d == Direction::Encrypt
                                        ? encryptFiles(selectionOf(names), kPassword, Mode::Full, {}, reporter, env)
                                        : decryptFiles(selectionOf(names), kPassword, {}, reporter, env);
            // On a stop only one.txt is done; otherwise three.txt is done as well. The failure is
            // counted either way, even when it is told after the loop has stopped taking files.
            EXPECT_EQ(out.done, stopAtFailure ? 1 : 2);
            EXPECT_EQ(out.failed, 1);
            EXPECT_EQ(out.stopped, stopAtFailure);
            EXPECT_EQ(reporter.events, (std::vector<Event>{{Event::Failed, dir_ / names[1],
                                                           (dir_ / names[1]).string() + ": " + systemErrorText(EIO)}}));
            EXPECT_EQ(readBytes(dir_ / names[0]), after[0]);
            EXPECT_EQ(readBytes(dir_ / names[1]), before[1]);
            EXPECT_EQ(readBytes(dir_ / names[2]), stopAtFailure ? before[2] : after[2]);
            EXPECT_FALSE(fs::exists(dir_ / kTempName));
        }
    }
}

// A mode that no format has fails every file; it is never taken for full mode.
TEST_F(FileCommandsTest, AnUnknownModeFailsEveryFile)
{
    writeBytes(dir_ / "a.txt", "plain");
    // The cast makes a Mode value that names no format, which the loop must turn into a failure
    // for the file and not into a default.
    const LoopOutcome out =
        encryptFiles(selectionOf({"a.txt"}), kPassword, static_cast<Mode>(7), {}, reporter_, systemEnv());
    EXPECT_EQ(out.done, 0);
    EXPECT_EQ(out.failed, 1);
    EXPECT_EQ(reporter_.events, (std::vector<Event>{{Event::Failed, dir_ / "a.txt",
                                                     (dir_ / "a.txt").string() + ": " + kUnknownModeRefusal}}));
    EXPECT_EQ(readString(dir_ / "a.txt"), "plain");
}

// Recognition reads a file's ends: a trailer names its mode, a short file
// or one without a trailer is refused with its own text.
TEST_F(FileCommandsTest, RecognitionReadsTheFilesEnds)
{
    const std::string text(kTextTrailer), full(kFullTrailer);
    struct Case {
        const char* name;
        std::string content;
        FileRecognition::Kind kind;
        // Compared only for accepted files; in the refused rows the value is a filler.
        Mode mode;
        std::string_view message;
    } cases[] = {
        {"t", std::string(70000, 'q') + text, FileRecognition::Kind::Accepted, Mode::Text, {}},
        {"f", "z" + full, FileRecognition::Kind::Accepted, Mode::Full, {}},
        {"only", full, FileRecognition::Kind::Accepted, Mode::Full, {}},
        {"short", full.substr(1), FileRecognition::Kind::Refused, Mode::Full, kTooShortRefusal},
        {"plain", "just some words that are long enough", FileRecognition::Kind::Refused, Mode::Full,
         kNoTrailerRefusal},
    };
    // "only" and "short" mark the limit: a file that is nothing but the trailer is accepted, as
    // the encrypted form of an empty file, and one byte less is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir_ / c.name, c.content);
        const FileRecognition r = recogniseFile(dir_ / c.name);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.message, c.message);
        if (r.kind == FileRecognition::Kind::Accepted) {
            // Fatal, because the next line dereferences the pointer.
            ASSERT_NE(r.format, nullptr);
            EXPECT_EQ(r.format->mode(), c.mode);
        }
    }
}

TEST_F(FileCommandsTest, RecognitionOfAnUnreadableFileFailsWithTheSystemText)
{
    // A FIFO given as a file to decrypt is refused at once instead of
    // waiting for a writer that never comes.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // These messages come without the path, unlike the failures the loops report. The scratch
    // directory itself serves as the directory case.
    const struct {
        fs::path path;
        std::string message;
    } cases[] = {
        {dir_ / "missing", "NO SUCH FILE OR DIRECTORY"},
        {dir_, "IS A DIRECTORY"},
        {dir_ / "pipe", "THIS IS NOT A REGULAR FILE."},
    };
    for (const auto& c : cases) {
        const FileRecognition r = recogniseFile(c.path);
        EXPECT_EQ(r.kind, FileRecognition::Kind::Failed) << c.path;
        EXPECT_EQ(r.message, c.message) << c.path;
    }
}

}  // namespace
