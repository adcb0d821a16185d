/*
 * Turns JSON text into a tree of JsonValue by recursive descent, looks members up in that tree,
 * and quotes strings for output. parseJson starts a Reader at the first byte; its value() picks a
 * reader by the next character and calls itself for array items and object members. These readers
 * share one position and one error text: each moves the position past what it accepted, and the
 * first failure returns false through every level. parseJson then refuses anything but white space
 * after the outermost value.
 */
#include "base/json.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/message.h"

namespace {

// Bounds the recursion of value(), and so the stack that a deeply nested text can use.
constexpr int MAX_DEPTH = 100;

// Holds the text by reference, so the text must outlive it. `at` is the next unread byte and never
// passes text.size(), which the compare calls rely on, since they throw beyond the end.
struct Reader {
    const std::string& text;
    size_t at = 0;
    std::string error;

    // Returns false so that a caller can record the error and give up in one statement. The line
    // is one more than the newlines before `at`, so call it before moving on.
    bool fail(const char* what)
    {
        if (error.empty()) {
            int line = 1;
            for (size_t i = 0; i < at && i < text.size(); ++i) {
                line += text[i] == '\n';
            }
            error = formatString("line %d: %s", line, what);
        }
        return false;
    }

    void skipSpace()
    {
        // strchr also finds the terminating zero of its list, so a NUL byte in the text would pass
        // for white space without the last test.
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr && text[at] != '\0') {
            ++at;
        }
    }

    // Matches just the word's own bytes: "nullx" passes here, and the caller then stumbles over
    // the "x".
    bool literal(const char* word)
    {
        const size_t n = std::strlen(word);
        if (text.compare(at, n, word) != 0) {
            return fail("not a JSON value");
        }
        at += n;
        return true;
    }

    // Lead byte first, then six bits in each following byte: U+00E9 becomes 0xC0 | 3 and 0x80 |
    // 0x29, that is C3 A9.
    static void appendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Expects `at` just past the "u" and leaves it after the fourth digit; "00e9" builds 0, 0, 14,
    // 233.
    bool hex4(unsigned& code)
    {
        if (at + 4 > text.size()) {
            return fail("a \\u escape wants four hexadecimal digits");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at++];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return fail("a \\u escape wants four hexadecimal digits");
            }
            code = code * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }

    // Appends the decoded text to `out`. Bytes from 0x80 up are copied unchanged, with no check
    // that they form valid UTF-8.
    bool string(std::string& out)
    {
        ++at;  // the opening quote
        while (at < text.size() && text[at] != '"') {
            const auto c = static_cast<unsigned char>(text[at]);
            if (c < 0x20) {
                return fail("a control character inside a string");
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                ++at;
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as a missing closing
            // quote.
            if (++at >= text.size()) {
                break;
            }
            // The two arrays run in parallel: the position of the escape letter in the first picks
            // its character from the second.
            static constexpr char ESCAPED[] = "\"\\/bfnrt";
            static constexpr char MEANS[] = "\"\\/\b\f\n\r\t";
            const char e = text[at++];
            const char* plain = std::strchr(ESCAPED, e);
            if (e != '\0' && plain != nullptr) {
                out += MEANS[plain - ESCAPED];
            } else if (e == 'u') {
                unsigned code = 0;
                if (!hex4(code)) {
                    return false;
                }
                if (code >= 0xD800 && code < 0xDC00 && text.compare(at, 2, "\\u") == 0) {
                    at += 2;
                    unsigned low = 0;
                    if (!hex4(low)) {
                        return false;
                    }
                    code = low >= 0xDC00 && low < 0xE000 ? 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)
                                                         : 0xFFFD;
                } else if (code >= 0xD800 && code < 0xE000) {
                    code = 0xFFFD;  // an unpaired surrogate
                }
                appendUtf8(out, code);
            } else {
                return fail("an unknown escape inside a string");
            }
        }
        if (at >= text.size()) {
            return fail("a string without its closing quote");
        }
        ++at;
        return true;
    }

    // Checks the grammar by hand before converting, because strtod alone would also take forms
    // JSON forbids, such as "inf", "0x10" or "+1".
    bool number(double& out)
    {
        const size_t start = at;
        const auto digits = [this] {
            const size_t from = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                ++at;
            }
            return at > from;
        };
        if (at < text.size() && text[at] == '-') {
            ++at;
        }
        // A leading zero stands alone: "01" is read as 0, and the "1" left over fails in the
        // caller.
        if (at < text.size() && text[at] == '0') {
            ++at;
        } else if (!digits()) {
            return fail("not a JSON value");
        }
        if (at < text.size() && text[at] == '.') {
            ++at;
            if (!digits()) {
                return fail("a number without digits after its point");
            }
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
                ++at;
            }
            if (!digits()) {
                return fail("a number without digits in its exponent");
            }
        }
        out = std::strtod(text.substr(start, at - start).c_str(), nullptr);
        return true;
    }

    // Fills `out`, which must be freshly made, since items, members and text are appended. The
    // outermost value has depth 0, and scalars count as a level too.
    bool value(JsonValue& out, int depth)
    {
        if (depth >= MAX_DEPTH) {
            return fail("nested too deep");
        }
        skipSpace();
        if (at >= text.size()) {
            return fail("the text ends where a value should be");
        }
        const char c = text[at];
        if (c == '{') {
            out.kind = JsonValue::Kind::OBJECT;
            ++at;
            skipSpace();
            if (at < text.size() && text[at] == '}') {
                ++at;
                return true;
            }
            while (true) {
                skipSpace();
                if (at >= text.size() || text[at] != '"') {
                    return fail("an object's member wants a name in quotes");
                }
                std::string key;
                if (!string(key)) {
                    return false;
                }
                skipSpace();
                if (at >= text.size() || text[at] != ':') {
                    return fail("a member's name wants a colon after it");
                }
                ++at;
                // The member is stored first and its value read in place, which saves copying a
                // subtree. The reference holds during the recursion because deeper calls grow only
                // vectors inside that value. Repeated names are all kept.
                out.members.push_back(JsonMember{std::move(key), JsonValue{}});
                if (!value(out.members.back().value, depth + 1)) {
                    return false;
                }
                skipSpace();
                if (at < text.size() && text[at] == ',') {
                    // The loop now demands another name, so a comma before the closing brace is
                    // refused.
                    ++at;
                } else if (at < text.size() && text[at] == '}') {
                    ++at;
                    return true;
                } else {
                    return fail("an object wants a comma or its closing brace");
                }
            }
        }
        if (c == '[') {
            out.kind = JsonValue::Kind::ARRAY;
            ++at;
            skipSpace();
            if (at < text.size() && text[at] == ']') {
                ++at;
                return true;
            }
            while (true) {
                out.items.emplace_back();
                if (!value(out.items.back(), depth + 1)) {
                    return false;
                }
                skipSpace();
                if (at < text.size() && text[at] == ',') {
                    ++at;
                } else if (at < text.size() && text[at] == ']') {
                    ++at;
                    return true;
                } else {
                    return fail("an array wants a comma or its closing bracket");
                }
            }
        }
        if (c == '"') {
            out.kind = JsonValue::Kind::STRING;
            return string(out.text);
        }
        if (c == 't' || c == 'f') {
            out.kind = JsonValue::Kind::BOOLEAN;
            out.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            out.kind = JsonValue::Kind::NUL;
            return literal("null");
        }
        // Whatever starts no other kind lands here, so number() also reports stray characters,
        // including a "]" after an array's last comma.
        out.kind = JsonValue::Kind::NUMBER;
        return number(out.number);
    }
};

}  // namespace

// Searches linearly. The pointer leads into `members` and is good only until that vector changes
// or is destroyed.
const JsonValue* JsonValue::find(const std::string& key) const
{
    if (kind != Kind::OBJECT) {
        return nullptr;
    }
    for (const auto& member : members) {
        if (member.key == key) {
            return &member.value;
        }
    }
    return nullptr;
}

// `text` must not be a string inside `out`, which is cleared before reading. After a failure `out`
// keeps whatever was read up to the error.
std::string parseJson(const std::string& text, JsonValue& out)
{
    out = JsonValue{};
    Reader reader{text, 0, {}};
    if (reader.value(out, 0)) {
        reader.skipSpace();
        if (reader.at < text.size()) {
            reader.fail("something follows the value");
        }
    }
    return reader.error;
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes would be negative and count as control characters;
        // unsigned, they pass through unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += formatString("\\u%04x", u);
        } else {
            out += c;
        }
    }
    return out + "\"";
}
