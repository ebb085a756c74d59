#include "utils/json_members.h"

#include <algorithm>

namespace {

// Deeper texts are left to Qt's parser, which refuses those past its own limit.
constexpr int kMaxDepth = 512;
// A number with more whole digits, or with an exponent, may overflow a double,
// for which Qt refuses the whole text: such texts are left to it.
constexpr int kMaxWholeDigits = 300;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isHex(char16_t c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Walks strict JSON (RFC 8259) without building anything.
class Reader {
public:
    explicit Reader(QStringView text) : m_text(text) {}

    qsizetype at() const { return m_at; }
    bool atEnd() const { return m_at == m_text.size(); }
    void space() {
        while (m_at < m_text.size() && (next() == u' ' || next() == u'\t' || next() == u'\n' || next() == u'\r'))
            ++m_at;
    }
    bool take(char16_t c) {
        if (m_at == m_text.size() || next() != c) return false;
        ++m_at;
        return true;
    }

    // A string; `escaped` is set when it holds an escape. A surrogate written
    // as an escape is left to Qt.
    bool string(bool& escaped) {
        if (!take(u'"')) return false;
        while (m_at < m_text.size()) {
            const char16_t c = m_text[m_at++].unicode();
            if (c == u'"') return true;
            if (c < 0x20) return false;
            if (c != u'\\') continue;
            escaped = true;
            if (m_at == m_text.size()) return false;
            const char16_t e = m_text[m_at++].unicode();
            if (e == u'u') {
                if (m_text.size() - m_at < 4) return false;
                char16_t code = 0;
                for (int i = 0; i < 4; ++i) {
                    const char16_t h = m_text[m_at++].unicode();
                    if (!isHex(h)) return false;
                    code = char16_t(code * 16 + (isDigit(h) ? h - u'0' : (h | 0x20) - u'a' + 10));
                }
                if (code >= 0xD800 && code <= 0xDFFF) return false;
            } else if (e != u'"' && e != u'\\' && e != u'/' && e != u'b' && e != u'f' && e != u'n' && e != u'r' &&
                       e != u't') {
                return false;
            }
        }
        return false;
    }

    bool value(int depth) {
        if (depth > kMaxDepth || atEnd()) return false;
        bool escaped = false;
        switch (next()) {
        case u'"':
            return string(escaped);
        case u'{':
            return members(depth, [](QStringView, bool, QStringView) {});
        case u'[':
            return items(depth);
        case u't':
            return word(u"true");
        case u'f':
            return word(u"false");
        case u'n':
            return word(u"null");
        default:
            return number();
        }
    }

    // An object; `member` is told of each member: its key (undecoded),
    // whether the key holds escapes, and where the member's text lies.
    template <typename Member>
    bool members(int depth, Member&& member) {
        if (!take(u'{')) return false;
        space();
        if (take(u'}')) return true;
        for (;;) {
            space();
            const qsizetype start = m_at;
            bool escaped = false;
            if (!string(escaped)) return false;
            const QStringView key = m_text.sliced(start + 1, m_at - start - 2);
            space();
            if (!take(u':')) return false;
            space();
            if (!value(depth + 1)) return false;
            member(key, escaped, m_text.sliced(start, m_at - start));
            space();
            if (take(u'}')) return true;
            if (!take(u',')) return false;
        }
    }

private:
    char16_t next() const { return m_text[m_at].unicode(); }

    bool word(QStringView word) {
        if (!m_text.sliced(m_at).startsWith(word)) return false;
        m_at += word.size();
        return true;
    }

    bool digits(int& count) {
        count = 0;
        while (m_at < m_text.size() && isDigit(next())) {
            ++m_at;
            ++count;
        }
        return count > 0;
    }

    bool number() {
        take(u'-');
        int whole = 0;
        if (!take(u'0') && (!digits(whole) || whole > kMaxWholeDigits)) return false;
        int fraction = 0;
        if (take(u'.') && !digits(fraction)) return false;
        return atEnd() || (next() != u'e' && next() != u'E');
    }

    bool items(int depth) {
        take(u'[');
        space();
        if (take(u']')) return true;
        for (;;) {
            space();
            if (!value(depth + 1)) return false;
            space();
            if (take(u']')) return true;
            if (!take(u',')) return false;
        }
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

namespace JsonMembers {

std::optional<QByteArray> only(QStringView json, const QStringList& keys) {
    Reader reader(json);
    QByteArray out("{");
    reader.space();
    // Sizes first: most keys differ in size from most members'.
    const auto named = [&keys](QStringView key) {
        return std::any_of(keys.cbegin(), keys.cend(),
                           [key](const QString& name) { return name.size() == key.size() && name == key; });
    };
    const bool object = reader.members(1, [&](QStringView key, bool escaped, QStringView member) {
        if (!escaped && !named(key)) return;
        if (out.size() > 1) out += ',';
        out += member.toUtf8();
    });
    reader.space();
    if (!object || !reader.atEnd()) return std::nullopt;
    out += '}';
    return out;
}

} // namespace JsonMembers
