// The trailer check: the last 24 bytes of any file a user asks to decrypt.
//
// Input: the file's bytes. Checked: the judgement from a length and a tail
// matches a plain reading of the rule, the recognition of the file agrees with it
// (or takes an untrailered file that starts as an age file for age, and
// refuses one that starts so and has a trailer too),
// any content (the empty one included) with a trailer appended is accepted in
// that trailer's mode, and a tail shorter or longer than 24 bytes is handled
// within its bounds.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/age.h"
#include "check.h"
#include "cipher/trailer.h"
#include "jobs/fileformat.h"

using namespace talvorin::cipher;
using talvorin::fuzz::MemFile;

namespace {

using Kind = TrailerCheck::Kind;

bool endsWith(std::span<const std::uint8_t> bytes, std::string_view t)
{
    return bytes.size() >= t.size()
           && std::memcmp(bytes.data() + bytes.size() - t.size(), t.data(), t.size()) == 0;
}

// The rule, written out on its own.
void expectJudgement(const TrailerCheck& r, std::uint64_t length, std::span<const std::uint8_t> tail)
{
    if (length < kTrailerSize || tail.size() < kTrailerSize) {
        FUZZ_CHECK(r.kind == Kind::Refused && r.message == kTooShortRefusal);
    } else if (endsWith(tail, kTextTrailer)) {
        FUZZ_CHECK(r.accepted() && r.mode == Mode::Text);
    } else if (endsWith(tail, kFullTrailer)) {
        FUZZ_CHECK(r.accepted() && r.mode == Mode::Full);
    } else {
        FUZZ_CHECK(r.kind == Kind::Refused && r.message == kNoTrailerRefusal);
    }
    if (r.accepted())
        FUZZ_CHECK(r.message.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);

    // The file itself, judged from memory and read back through a path.
    const TrailerCheck inMemory = classifyTrailer(size, bytes);
    expectJudgement(inMemory, size, bytes);
    {
        const MemFile file(std::string_view(reinterpret_cast<const char*>(data), size));
        using Found = talvorin::jobs::FileRecognition::Kind;
        const talvorin::jobs::FileRecognition fromFile = talvorin::jobs::recogniseFile(file.path());
        // An age file is known by a start that parses as a header; with a
        // trailer as well it is neither an age file nor a legacy one.
        const std::size_t head = std::min<std::size_t>(size, talvorin::posix::kProbeBytes);
        const bool startsAsAge =
            talvorin::age::sniffFormat(bytes.first(head), head == size) != talvorin::age::Format::NotAge;
        if (startsAsAge && !inMemory.accepted()) {
            FUZZ_CHECK(fromFile.kind == Found::Accepted && fromFile.format == &talvorin::jobs::ageFormat());
        } else if (startsAsAge) {
            FUZZ_CHECK(fromFile.kind == Found::Refused && fromFile.message == talvorin::jobs::kAgeWithTrailerRefusal);
        } else {
            FUZZ_CHECK(fromFile.kind == (inMemory.accepted() ? Found::Accepted : Found::Refused));
            FUZZ_CHECK(fromFile.message == inMemory.message);
            if (inMemory.accepted())
                FUZZ_CHECK(fromFile.format && fromFile.format->mode() == inMemory.mode);
        }
    }

    // A length that disagrees with the tail: the first 8 bytes claim one,
    // the rest is the tail (of any size, as a caller might pass it).
    if (size >= 8) {
        std::uint64_t claimed;
        std::memcpy(&claimed, data, sizeof claimed);
        const auto tail = bytes.subspan(8);
        expectJudgement(classifyTrailer(claimed, tail), claimed, tail);
    }

    // Encryption's output: content then the trailer of its mode.
    for (Mode m : {Mode::Text, Mode::Full}) {
        const std::string_view t = trailerFor(m);
        std::vector<std::uint8_t> enc(bytes.begin(), bytes.end());
        enc.insert(enc.end(), t.begin(), t.end());
        const TrailerCheck r = classifyTrailer(enc.size(), enc);
        FUZZ_CHECK(r.accepted() && r.mode == m);
    }
    return 0;
}
