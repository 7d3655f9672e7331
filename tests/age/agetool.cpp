// A test-only driver of the age library, for checking it against the real
// client: streams a file through the encryptor or decryptor in odd-sized
// reads, as the file job does.
//   talvorin_agetool encrypt [-r RECIPIENT]... [-R RECIPIENTSFILE]... [-p PASSFILE] [-w LOGN] [-a] IN OUT
//   talvorin_agetool decrypt [-i IDFILE]... [-k KEYPASSFILE] [-p PASSFILE] IN OUT
// KEYPASSFILE holds the passphrase of the protected identity files, given
// each time one is asked for; the count of questions goes to stderr as
// "asked N".
//   talvorin_agetool keygen OUT      writes an identity file, prints the recipient
//   talvorin_agetool recipient IDFILE
// Exit 0 on success; otherwise 1 and "error: KIND: message" on stderr.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "age/age.h"
#include "age/identityfile.h"
#include "age/recipients.h"

using namespace talvorin;
using namespace talvorin::age;

namespace {

constexpr std::size_t kRead = 100003;  // deliberately not a chunk multiple

// Turns a failed status into the one-line report and exit code 1; callers return its result
// straight through to main.
int fail(const Status& s)
{
    std::cerr << "error: " << errorName(kindOf(s)) << ": " << s.message() << "\n";
    return 1;
}

// Also returned when a file cannot be opened, so exit code 2 stands for bad arguments and
// unopenable files alike.
int usage()
{
    std::cerr << "usage: talvorin_agetool encrypt|decrypt|keygen|recipient ...\n";
    return 2;
}

// Replaces out with the raw bytes of the file. An empty file counts as success and leaves out
// empty; false means it could not be opened.
bool readAll(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// A view of up to n bytes of s starting at from, cut short at the end of s: with 250000 bytes,
// from 200006 and n 100003 it covers 49994. It owns nothing, so s must outlive it unchanged, and
// from must not exceed s.size() or the subtraction wraps.
std::span<const std::uint8_t> bytes(const std::string& s, std::size_t from = 0, std::size_t n = std::string::npos)
{
    n = std::min(n, s.size() - from);
    return {reinterpret_cast<const std::uint8_t*>(s.data()) + from, n};
}

bool writeOut(std::FILE* f, const std::vector<std::uint8_t>& v)
{
    return v.empty() || std::fwrite(v.data(), 1, v.size(), f) == v.size();
}

// Builds the encryptor from the keys first, then streams header, payload and armor into OUT while
// counting bytes, and compares the count with the size predicted beforehand.
int encrypt(const std::vector<std::string>& recipients, const std::vector<std::string>& recipientFiles,
            const std::string& passFile, int logN, bool armored, const std::string& inPath, const std::string& outPath)
{
    std::string plain;
    if (!readAll(inPath, plain))
        return usage();
    RecipientList rs;
    for (const auto& r : recipients) {
        auto p = parseRecipient(r);
        if (!p)
            return fail(p.status());
        rs.push_back(p.value());
    }
    for (const auto& f : recipientFiles) {
        std::string text;
        if (!readAll(f, text))
            return usage();
        auto p = parseRecipientsFile(text);
        if (!p)
            return fail(p.status());
        rs.insert(rs.end(), p.value().begin(), p.value().end());
    }
    // Starts as a failure, so that giving neither recipients nor a passphrase file ends in the
    // check below with this message.
    Result<Encryptor> enc = failure(Error::BadKey, "no recipient or passphrase");
    // Recipients win: when there are some, the passphrase file is not even read and logN has no
    // effect.
    if (!rs.empty()) {
        enc = Encryptor::forRecipients(rs);
    } else if (!passFile.empty()) {
        std::string pass;
        if (!readAll(passFile, pass))
            return usage();
        // The file's content is handed over exactly as read, a final newline included.
        enc = Encryptor::forPassphrase(pass, logN);
    }
    if (!enc)
        return fail(enc.status());

    // "wb" truncates an existing file, so this waits until the keys have been accepted; a bad
    // recipient leaves OUT as it was.
    std::FILE* out = std::fopen(outPath.c_str(), "wb");
    if (!out)
        return usage();
    const std::uint64_t expected = armored ? armoredSize(enc.value().encryptedSize(plain.size()))
                                           : enc.value().encryptedSize(plain.size());
    ArmorEncoder armor;
    std::string text;
    std::uint64_t written = 0;
    // Header and payload both leave through here, so the armor covers them as one continuous
    // stream. It empties v afterwards, ready for the next piece.
    auto emit = [&](std::vector<std::uint8_t>& v) {
        if (armored) {
            text.clear();
            armor.update(v, text);
            std::fwrite(text.data(), 1, text.size(), out);
            written += text.size();
        } else {
            writeOut(out, v);
            written += v.size();
        }
        v.clear();
    };
    std::vector<std::uint8_t> buf(enc.value().header().begin(), enc.value().header().end());
    emit(buf);
    // 250000 bytes go in as 100003, 100003 and 49994. An empty input skips the loop, and finish
    // alone produces the payload.
    for (std::size_t at = 0; at < plain.size(); at += kRead) {
        enc.value().payload().update(bytes(plain, at, kRead), buf);
        emit(buf);
    }
    enc.value().payload().finish(buf);
    emit(buf);
    // Must follow the last emit, since the armor can only be closed once it has seen the final
    // payload bytes.
    if (armored) {
        text.clear();
        armor.finish(text);
        std::fwrite(text.data(), 1, text.size(), out);
        written += text.size();
    }
    std::fclose(out);
    // Exit code 3 sets a wrong size prediction apart from the library's own failures.
    if (written != expected) {
        std::cerr << "error: wrote " << written << " bytes, predicted " << expected << "\n";
        return 3;
    }
    return 0;
}

// Works in a fixed order: load identities, remove armor, read the header, unwrap the file key, and
// only then open OUT and stream the payload.
int decrypt(const std::vector<std::string>& idFiles, const std::string& keyPassFile, const std::string& passFile,
            const std::string& inPath, const std::string& outPath)
{
    std::string file;
    if (!readAll(inPath, file))
        return usage();
    IdentityList ids;
    int asked = 0;
    // Counts each question, even one it cannot answer, and reads the file anew each time. Without
    // a readable key passphrase file it returns nullopt.
    const IdentityPassphrase keyPass = [&](const PassphraseRequest&) -> std::optional<Secret> {
        ++asked;
        std::string pass;
        if (keyPassFile.empty() || !readAll(keyPassFile, pass))
            return std::nullopt;
        return Secret::copyOf(pass);
    };
    for (const auto& f : idFiles) {
        auto parsed = loadIdentityFile(f, keyPass);
        // The count is printed here too, because the failure return below would skip the report
        // after the loop.
        if (!parsed && asked > 0)
            std::cerr << "asked " << asked << "\n";
        if (!parsed)
            return fail(parsed.status());
        ids.insert(ids.end(), parsed.value().begin(), parsed.value().end());
    }
    if (asked > 0)
        std::cerr << "asked " << asked << "\n";

    // Armor first, in pieces, when the start says so.
    std::string binary;
    if (detectFormat(bytes(file, 0, kDetectSize)) == Format::Armored) {
        ArmorDecoder d;
        std::vector<std::uint8_t> out;
        // 2000 bytes arrive as 777, 777 and 446, so a piece may end in the middle of a line and
        // the decoder has to carry the rest over.
        for (std::size_t at = 0; at < file.size(); at += 777)
            if (Status s = d.update(std::string_view(file).substr(at, 777), out); !s)
                return fail(s);
        if (Status s = d.finish(out); !s)
            return fail(s);
        binary.assign(out.begin(), out.end());
    } else {
        binary = std::move(file);
    }

    // The header from a growing start, as a reader thread would give it.
    Decryptor dec;
    std::size_t headerSize = 0;
    // Each try starts again at byte 0 with a longer view: a 300-byte file is offered as 50, 100,
    // 200 and 300 bytes. Zero means more is needed; the second argument says that nothing more
    // will come. The loop ends only by a failure or a nonzero size, so readHeader must give one of
    // them for the whole file.
    for (std::size_t have = std::min<std::size_t>(binary.size(), 50);; have = std::min(binary.size(), have * 2)) {
        auto n = dec.readHeader(bytes(binary, 0, have), have == binary.size());
        if (!n)
            return fail(n.status());
        if (n.value() != 0) {
            headerSize = n.value();
            break;
        }
    }
    const PassphraseSource ask = [&]() -> std::optional<Secret> {
        std::string pass;
        if (passFile.empty() || !readAll(passFile, pass))
            return std::nullopt;
        return Secret::copyOf(pass);
    };
    // Needs the header read above, and comes before OUT is opened, so a wrong key or passphrase
    // does not truncate an existing file.
    if (Status s = dec.unwrap(ids, ask); !s)
        return fail(s);

    std::FILE* out = std::fopen(outPath.c_str(), "wb");
    if (!out)
        return usage();
    std::vector<std::uint8_t> buf;
    // Skips the header, whose bytes are no part of the payload.
    for (std::size_t at = headerSize; at < binary.size(); at += kRead) {
        // Pieces decrypted earlier are already in OUT and stay there, so after a failure it may
        // hold only the beginning of the plaintext.
        if (Status s = dec.payload().update(bytes(binary, at, kRead), buf); !s) {
            std::fclose(out);
            return fail(s);
        }
        writeOut(out, buf);
        buf.clear();
    }
    // Tells the decryptor that the input has ended, so a payload cut short can be reported; it may
    // also release the last plaintext.
    if (Status s = dec.payload().finish(buf); !s) {
        std::fclose(out);
        return fail(s);
    }
    writeOut(out, buf);
    std::fclose(out);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string cmd = argv[1];
    std::vector<std::string> rs, rfiles, ids, rest;
    std::string passFile, keyPassFile;
    int logN = kDefaultWorkFactor;
    bool armored = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // An option missing its value falls through to the positional arguments: "encrypt IN OUT
        // -p" leaves three of them, fails the count below and prints the usage. Repeated -r, -R
        // and -i add up, while for -k, -p and -w the last one wins.
        if ((a == "-r" || a == "-R" || a == "-i" || a == "-k" || a == "-p" || a == "-w") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (a == "-r")
                rs.push_back(v);
            else if (a == "-R")
                rfiles.push_back(v);
            else if (a == "-k")
                keyPassFile = v;
            else if (a == "-i")
                ids.push_back(v);
            else if (a == "-p")
                passFile = v;
            else
                logN = std::stoi(v);
        } else if (a == "-a") {
            armored = true;
        } else {
            rest.push_back(a);
        }
    }
    if (cmd == "encrypt" && rest.size() == 2)
        return encrypt(rs, rfiles, passFile, logN, armored, rest[0], rest[1]);
    if (cmd == "decrypt" && rest.size() == 2)
        return decrypt(ids, keyPassFile, passFile, rest[0], rest[1]);
    if (cmd == "keygen" && rest.size() == 1) {
        const X25519Identity id = X25519Identity::generate();
        // The creation time is a constant, so it does not depend on the clock.
        const Secret text = identityFileText(id, "2026-01-01T00:00:00Z");
        std::ofstream(rest[0], std::ios::binary).write(text.view().data(), text.view().size());
        std::cout << id.recipient().toString() << "\n";
        return 0;
    }
    if (cmd == "recipient" && rest.size() == 1) {
        // No passphrase callback is passed, so -k has no effect on this command.
        auto parsed = loadIdentityFile(rest[0]);
        if (!parsed)
            return fail(parsed.status());
        for (const auto& id : parsed.value())
            std::cout << id->recipientText() << "\n";
        return 0;
    }
    return usage();
}
