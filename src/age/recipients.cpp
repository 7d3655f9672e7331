#include "age/recipients.h"

#include "age/x25519.h"

namespace talvorin::age {

namespace {

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Text that holds a secret key, so that the message says so and shows none of it.
bool isSecretKey(std::string_view text)
{
    return startsWithNoCase(text, "AGE-SECRET-KEY-") || text.find("PRIVATE KEY") != std::string_view::npos;
}

}  // namespace

Result<std::shared_ptr<const Recipient>> parseRecipient(std::string_view text)
{
    text = trim(text);
    if (isSecretKey(text))
        return failure(Error::BadKey, "this is a secret key, not a recipient; give its public key");
    auto r = X25519Recipient::parse(text);
    if (!r)
        return r.status();
    return std::shared_ptr<const Recipient>(std::make_shared<const X25519Recipient>(r.value()));
}

Result<RecipientList> parseRecipientsFile(std::string_view text)
{
    RecipientList out;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const std::size_t nl = text.find('\n');
        const std::string_view line = trim(text.substr(0, nl));
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (line.empty() || line.front() == '#')
            continue;
        auto r = parseRecipient(line);
        if (!r)
            return r.status().withText("line " + std::to_string(lineNo) + " of the recipients file: " +
                                       r.message());
        out.push_back(std::move(r).value());
    }
    if (out.empty())
        return failure(Error::BadKey, "the recipients file holds no recipient");
    return out;
}

}  // namespace talvorin::age
