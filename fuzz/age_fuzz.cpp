// The age header and armor readers: the first outside input an age file
// meets, before any key is known.
//
// Input: a file's bytes. Checked: detection, the armor and the header never
// read out of bounds; any armor accepted decodes to bytes that armor again
// and read back the same; any header accepted is canonical, so encoding what
// was parsed gives back exactly the bytes it came from; a header read from a
// growing start is found at the same size as from the whole; unwrapping with
// a key that matches nothing never succeeds; the payload decoder, fed the
// input whole or in pieces, reaches the same verdict and releases the same
// bytes.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "age/age.h"
#include "age/encoding.h"
#include "check.h"

using namespace talvorin;
using namespace talvorin::age;

namespace {

void checkArmor(std::string_view text)
{
    auto d = dearmor(text);
    if (!d)
        return;
    FUZZ_CHECK(!d.value().empty());
    const std::string again = armor(d.value());
    FUZZ_CHECK(again.size() == armoredSize(d.value().size()));
    auto back = dearmor(again);
    FUZZ_CHECK(back && back.value() == d.value());
    // The accepted text is the canonical armor, up to whitespace outside it
    // and CR before line feeds.
    std::string bare;
    for (char c : text)
        if (c != '\r')
            bare += c;
    FUZZ_CHECK(bare.find(again.substr(0, again.size() - 1)) != std::string::npos);
}

void checkHeader(std::span<const std::uint8_t> bytes)
{
    auto h = parseHeader(bytes, true);
    if (!h)
        return;
    const Header& header = h.value();
    FUZZ_CHECK(header.size > 0 && header.size <= bytes.size());
    const std::string canonical = finishHeader(headerWithoutMac(header.stanzas), header.mac);
    FUZZ_CHECK(canonical.size() == header.size);
    FUZZ_CHECK(std::memcmp(canonical.data(), bytes.data(), header.size) == 0);
    FUZZ_CHECK(header.macCovered + 1 + 43 + 1 == header.size);

    // Fed in growing pieces, the header ends at the same place.
    Decryptor whole;
    auto all = whole.readHeader(bytes, true);
    const std::size_t step = bytes.size() / 7 + 1;
    for (std::size_t have = 0; have < bytes.size(); have += step) {
        Decryptor part;
        auto n = part.readHeader(bytes.first(have), false);
        if (n && n.value() != 0) {
            FUZZ_CHECK(all && all.value() == n.value());
            break;
        }
    }
    if (!all)
        return;

    // No MAC can be right for a key we made up: nothing may unwrap.
    const IdentityList ids = {std::make_shared<const X25519Identity>(
        X25519Identity::parse("AGE-SECRET-KEY-1GFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPYYSJZGFPQ4EGAEX").value())};
    int asked = 0;
    const PassphraseSource ask = [&] {
        ++asked;
        return std::optional<Secret>(Secret::copyOf(std::string_view("fuzz")));
    };
    if (whole.needsPassphrase() && whole.workFactor() > 8) {
        // Only the refusal is cheap enough to reach here.
        if (whole.workFactor() > kMaxWorkFactor)
            FUZZ_CHECK(kindOf(whole.unwrap(ids, ask)) == Error::Unsupported && asked == 0);
        return;
    }
    const Status s = whole.unwrap(ids, ask);
    FUZZ_CHECK(!s);
    FUZZ_CHECK(asked == (whole.needsPassphrase() ? 1 : 0));
}

void checkPayload(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t zero[16] = {};
    const auto decode = [&](std::size_t step, std::vector<std::uint8_t>& out) {
        PayloadDecoder d(payloadKey(zero, zero));
        for (std::size_t at = 0; at < bytes.size(); at += step)
            if (Status s = d.update(bytes.subspan(at, std::min(step, bytes.size() - at)), out); !s)
                return s;
        return d.finish(out);
    };
    std::vector<std::uint8_t> a, b;
    const Status sa = decode(bytes.size() + 1, a);
    const Status sb = decode(1 + bytes.size() % 997, b);
    FUZZ_CHECK(kindOf(sa) == kindOf(sb));
    FUZZ_CHECK(a == b);
    FUZZ_CHECK(!sa);  // nothing forges a tag
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const Format f = detectFormat(bytes.first(std::min(size, kDetectSize)));
    checkArmor(text);
    checkHeader(bytes);
    if (f == Format::Armored) {
        auto d = dearmor(text);
        if (d)
            checkHeader(d.value());
    }
    checkPayload(bytes.first(std::min<std::size_t>(size, 3 * kSealedChunkSize)));

    // The whole-buffer path, with nothing that opens anything.
    auto r = decryptBuffer(bytes, {}, {});
    FUZZ_CHECK(!r);
    return 0;
}
