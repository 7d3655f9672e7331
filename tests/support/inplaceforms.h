#pragma once

// What the names of files rewritten in place by the age mode may hold after
// a run stopped at any point (a kill, a power cut): for each file its old
// form under the old name, its new form under the new name, or both, each
// whole, never neither; a taken new name replaced with --force holds the
// file that was there or the new form, never nothing; a converted file's
// backup, when there, holds the legacy file whole, and is there once the
// legacy file's own name has gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "age/age.h"
#include "age/x25519.h"
#include "jobs/selection.h"
#include "support/expected.h"
#include "support/scratch.h"

namespace talvorin::testing {

// The three commands that rename in place: NAME to NAME.age, NAME.age back
// to NAME, and a legacy NAME to NAME.age beside its backup.
enum class InPlace { Encrypt, Decrypt, Convert };

inline const char* inPlaceName(InPlace way)
{
    return way == InPlace::Encrypt ? "encrypt" : way == InPlace::Decrypt ? "decrypt" : "convert";
}

// The files of a test, named relative to the directory they are in, with
// their plain texts, legacy forms (password "pw", full mode) and the key
// their age forms open with.
class InPlaceFiles {
public:
    static constexpr const char* kLegacyPassword = "pw";

    void add(const std::filesystem::path& name, Bytes plain)
    {
        names.push_back(name);
        legacy.push_back(encryptedForm(plain, bytesOf(kLegacyPassword), cipher::Mode::Full));
        this->plain.push_back(std::move(plain));
    }

    static std::filesystem::path aged(const std::filesystem::path& f) { return f.string() + ".age"; }
    static std::filesystem::path backup(const std::filesystem::path& f)
    {
        return jobs::defaultBackupName(f.string());
    }
    std::filesystem::path oldName(InPlace way, std::size_t i) const
    {
        return way == InPlace::Decrypt ? aged(names[i]) : names[i];
    }
    std::filesystem::path newName(InPlace way, std::size_t i) const
    {
        return way == InPlace::Decrypt ? names[i] : aged(names[i]);
    }
    // What a --force run finds under file i's new name before it starts.
    static Bytes takenContent(std::size_t i) { return bytesOf("someone else's file " + std::to_string(i)); }

    // An age form of each plain text, to the files' key.
    std::vector<Bytes> sealAll() const
    {
        const std::shared_ptr<const age::Recipient> to[] = {
            std::make_shared<const age::X25519Recipient>(identity->recipient())};
        std::vector<Bytes> sealed;
        for (const Bytes& p : plain) {
            auto s = age::encryptBuffer(p, to);
            EXPECT_TRUE(s) << s.message();
            sealed.push_back(s ? std::move(s).value() : Bytes());
        }
        return sealed;
    }

    bool opensTo(const std::filesystem::path& f, const Bytes& want) const
    {
        const std::shared_ptr<const age::Identity> ids[] = {identity};
        auto opened = age::decryptBuffer(readBytes(f), ids, {});
        return opened && opened.value() == want;
    }
    // Whether `f` holds file i in the form under `way`'s old name (`old`)
    // or new name.
    bool holds(InPlace way, bool old, const std::filesystem::path& f, std::size_t i) const
    {
        const bool age = old ? way == InPlace::Decrypt : way != InPlace::Decrypt;
        if (age)
            return opensTo(f, plain[i]);
        return readBytes(f) == (way == InPlace::Convert ? legacy[i] : plain[i]);
    }

    // Lays out the start of a `way` run below `root` for the files `which`
    // (indexes), the old forms under the old names, and with `taken` a file
    // of someone else's under each new name. `sealed` holds age forms of the
    // plain texts, one a file (a decryption starts from them).
    void layOut(InPlace way, bool taken, const std::filesystem::path& root, const std::vector<std::size_t>& which,
                const std::vector<Bytes>& sealed) const
    {
        for (const std::size_t i : which) {
            std::filesystem::create_directories((root / names[i]).parent_path());
            const Bytes& old = way == InPlace::Encrypt ? plain[i] : way == InPlace::Decrypt ? sealed[i] : legacy[i];
            writeBytes(root / oldName(way, i), old);
            if (taken)
                writeBytes(root / newName(way, i), takenContent(i));
        }
    }

    struct Counts {
        std::size_t old = 0, fresh = 0;  // files found under their old names, their new names
        bool operator==(const Counts&) const = default;
    };

    // Checks the files `which` below `root` after a `way` run (`taken`: with
    // their new names taken at the start) that may have been stopped at any
    // point; fails the test for any file lost or damaged, and for a name in
    // `directories` that no file has (a killed job's temp file aside).
    Counts check(InPlace way, bool taken, const std::filesystem::path& root, const std::vector<std::size_t>& which,
                 const std::vector<std::filesystem::path>& directories) const
    {
        Counts counts;
        std::vector<std::string> bad;
        std::set<std::filesystem::path> known;
        for (const std::size_t i : which) {
            const std::filesystem::path o = root / oldName(way, i), n = root / newName(way, i);
            known.insert(o);
            known.insert(n);
            const bool hasOld = std::filesystem::exists(o);
            bool hasNew = std::filesystem::exists(n);
            if (taken && !hasNew)
                bad.push_back(n.string() + ": the taken name holds nothing");
            if (taken && hasNew && readBytes(n) == takenContent(i))
                hasNew = false;
            if (!hasOld && !hasNew)
                bad.push_back(names[i].string() + ": neither the old form nor the new one is there");
            if (hasOld && !holds(way, true, o, i))
                bad.push_back(o.string() + " does not hold the whole old form");
            if (hasNew && !holds(way, false, n, i))
                bad.push_back(n.string() + " does not hold the whole new form");
            if (way == InPlace::Convert) {
                const std::filesystem::path b = root / backup(names[i]);
                known.insert(b);
                const bool hasBackup = std::filesystem::exists(b);
                if (hasBackup && readBytes(b) != legacy[i])
                    bad.push_back(b.string() + ": the backup is not the whole legacy file");
                // The legacy file goes from its own name only once it has the backup's.
                if (!hasOld && !hasBackup)
                    bad.push_back(names[i].string() + ": the legacy file is under neither its name nor its backup's");
            }
            counts.old += hasOld;
            counts.fresh += hasNew;
        }
        if (!bad.empty()) {
            std::string some;
            for (std::size_t k = 0; k < std::min<std::size_t>(bad.size(), 8); ++k)
                some += "\n  " + bad[k];
            ADD_FAILURE() << bad.size() << " files lost or damaged:" << some;
        }
        for (const std::filesystem::path& d : directories)
            for (const auto& e : std::filesystem::directory_iterator(root / d))
                if (!known.count(e.path()) && e.path().filename() != "SEtemp.bfr")
                    ADD_FAILURE() << "left behind: " << e.path();
        return counts;
    }

    std::vector<std::filesystem::path> names;
    std::vector<Bytes> plain;
    std::vector<Bytes> legacy;
    const std::shared_ptr<const age::X25519Identity> identity =
        std::make_shared<const age::X25519Identity>(age::X25519Identity::generate());
};

}  // namespace talvorin::testing
