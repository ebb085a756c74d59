#include "utils/json_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

class Writer {
public:
    explicit Writer(QByteArray& out) : m_out(out) {}

    // False when `value` is of a kind left to Qt; the text is then incomplete.
    bool value(const QVariant& value) {
        switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            m_out += "null";
            return true;
        case QMetaType::Bool:
            m_out += *static_cast<const bool*>(value.constData()) ? "true" : "false";
            return true;
        case QMetaType::Int:
            m_out += QByteArray::number(*static_cast<const int*>(value.constData()));
            return true;
        case QMetaType::UInt:
            m_out += QByteArray::number(*static_cast<const uint*>(value.constData()));
            return true;
        case QMetaType::LongLong:
            m_out += QByteArray::number(*static_cast<const qlonglong*>(value.constData()));
            return true;
        case QMetaType::Double:
            number(*static_cast<const double*>(value.constData()));
            return true;
        case QMetaType::QString:
            return text(*static_cast<const QString*>(value.constData()));
        case QMetaType::QStringList:
            return list(*static_cast<const QStringList*>(value.constData()));
        case QMetaType::QVariantList:
            return list(*static_cast<const QVariantList*>(value.constData()));
        case QMetaType::QVariantMap:
            return map(*static_cast<const QVariantMap*>(value.constData()));
        default:
            return false;
        }
    }

    bool map(const QVariantMap& map) {
        m_out += '{';
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!first) m_out += ',';
            first = false;
            if (!text(it.key())) return false;
            m_out += ':';
            if (!value(it.value())) return false;
        }
        m_out += '}';
        return true;
    }

private:
    template <class List>
    bool list(const List& items) {
        m_out += '[';
        bool first = true;
        for (const auto& item : items) {
            if (!first) m_out += ',';
            first = false;
            if (!write(item)) return false;
        }
        m_out += ']';
        return true;
    }
    bool write(const QVariant& item) { return value(item); }
    bool write(const QString& item) { return text(item); }

    // A whole number a double holds exactly (up to 2^53) is written as an
    // integer, any other in its shortest form; not a number and the
    // infinities as null, as JSON has neither.
    void number(double d) {
        if (!std::isfinite(d)) {
            m_out += "null";
        } else if (std::abs(d) <= 9007199254740992.0 && std::trunc(d) == d) {
            m_out += QByteArray::number(qint64(d));
        } else {
            m_out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        }
    }

    // Quote, backslash and control characters escaped, the rest as UTF-8; a
    // lone surrogate (no UTF-8 form) is left to Qt.
    bool text(const QString& s) {
        static const char hex[] = "0123456789abcdef";
        m_out += '"';
        const char16_t* at = reinterpret_cast<const char16_t*>(s.constData());
        const char16_t* const end = at + s.size();
        while (at != end) {
            const char16_t c = *at;
            if (c >= 0x80) {
                // A run of other characters, converted at once.
                const char16_t* const run = at;
                for (; at != end && *at >= 0x80; ++at) {
                    if (*at < 0xd800 || *at >= 0xe000) continue;
                    if (*at >= 0xdc00 || at + 1 == end || at[1] < 0xdc00 || at[1] >= 0xe000) return false;
                    ++at;
                }
                m_out += QStringView(run, at).toUtf8();
                continue;
            }
            if (c >= 0x20 && c != u'"' && c != u'\\') {
                // A run of plain ASCII, copied at once.
                const char16_t* const run = at;
                while (at != end && *at >= 0x20 && *at < 0x80 && *at != u'"' && *at != u'\\') ++at;
                const qsizetype start = m_out.size();
                m_out.resize(start + (at - run));
                std::copy(run, at, m_out.data() + start);
                continue;
            }
            ++at;
            m_out += '\\';
            switch (c) {
            case u'"':
                m_out += '"';
                break;
            case u'\\':
                m_out += '\\';
                break;
            case u'\b':
                m_out += 'b';
                break;
            case u'\f':
                m_out += 'f';
                break;
            case u'\n':
                m_out += 'n';
                break;
            case u'\r':
                m_out += 'r';
                break;
            case u'\t':
                m_out += 't';
                break;
            default:
                m_out += "u00";
                m_out += hex[c >> 4];
                m_out += hex[c & 0xf];
            }
        }
        m_out += '"';
        return true;
    }

    QByteArray& m_out;
};

} // namespace

namespace JsonText {

QByteArray compact(const QVariantMap& map) {
    QByteArray out;
    out.reserve(1024);
    if (Writer(out).map(map)) return out;
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

} // namespace JsonText
