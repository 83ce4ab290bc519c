#include "platform/data/DataLink.h"

#include "platform/base/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

namespace {

// The key=value pairs of a line in order; false with *error when a quoted
// value is not closed or followed by more than blanks.
bool Pairs(const QString& line, QList<std::pair<QString, QString>>* pairs, QString* error) {
    const int n = static_cast<int>(line.size());
    int i = 0;
    while (i < n) {
        const int eq = line.indexOf('=', i);
        int end = line.indexOf(';', i);
        if (eq < 0 || (end >= 0 && end < eq)) {  // no pair: passed over
            if (end < 0) break;
            i = end + 1;
            continue;
        }
        const QString key = line.mid(i, eq - i).trimmed();
        i = eq + 1;
        while (i < n && line[i].isSpace()) ++i;
        QString value;
        if (i < n && (line[i] == '"' || line[i] == '\'')) {
            const QChar quote = line[i++];
            for (;; ++i) {
                if (i >= n) {
                    *error = "値の引用符 " + QString(quote) + " が閉じていません (" + key + ")";
                    return false;
                }
                if (line[i] != quote) {
                    value += line[i];
                } else if (i + 1 < n && line[i + 1] == quote) {
                    value += quote;
                    ++i;
                } else {
                    break;
                }
            }
            for (++i; i < n && line[i].isSpace(); ++i) {}
            if (i < n && line[i] != ';') {
                *error = "引用符で囲んだ値の後に余分な文字があります (" + key + ")";
                return false;
            }
        } else {
            end = line.indexOf(';', i);
            if (end < 0) end = n;
            value = line.mid(i, end - i).trimmed();
            i = end;
        }
        ++i;
        pairs->append({key, value});
    }
    return true;
}

// Host and port of a server's Data Source; false with *error for a port
// that is no number.
bool HostPort(const QString& source, PostgresTarget* t, QString* error) {
    QString host = source, port;
    bool hasPort = false;
    if (source.startsWith('[')) {
        const int close = source.indexOf(']');
        const QString rest = close < 0 ? QString() : source.mid(close + 1);
        if (close < 0 || (!rest.isEmpty() && !rest.startsWith(':'))) {
            *error = "Data Source (" + source + ") のサーバー名が正しくありません";
            return false;
        }
        host = source.mid(1, close - 1);
        hasPort = !rest.isEmpty();
        port = rest.mid(1);
    } else if (source.count(':') == 1) {  // more than one: an IPv6 address
        host = source.section(':', 0, 0);
        port = source.section(':', 1);
        hasPort = true;
    }
    static const QRegularExpression digits("^[0-9]{1,5}$");
    if (hasPort && (!digits.match(port).hasMatch() || port.toInt() < 1 || port.toInt() > 65535)) {
        *error = "Data Source (" + source + ") のポート番号 \"" + port + "\" が 1 から 65535 までの数字ではありません";
        return false;
    }
    t->host = host.trimmed();
    t->port = port;
    return true;
}

}  // namespace

bool ReadDataLink(const QString& path, DataLink* link, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "データリンクファイルを開けません: " + path;
        return false;
    }
    const QByteArray raw = f.readAll();
    auto wrong = [&](const QString& what) {
        *error = "データリンクファイルの内容が正しくありません: " + what + ": " + path;
        return false;
    };
    if (!raw.startsWith("\xff\xfe") && !raw.startsWith("\xfe\xff")) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8.decode(raw);
        if (utf8.hasError() || raw.contains('\0'))
            return wrong("UTF-8 または UTF-16 のテキストではありません (UTF-8、または BOM 付きの UTF-16 で保存して下さい)");
    }
    QString provider, source, catalog;
    QSet<QString> given;
    for (QString line : DecodeSettingsText(raw).split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('[') || line.startsWith(';')) continue;
        QList<std::pair<QString, QString>> pairs;
        QString what;
        if (!Pairs(line, &pairs, &what)) return wrong(what);
        for (const auto& [key, value] : pairs) {
            if (given.contains(key.toLower())) return wrong(key + " が２回指定されています");
            given.insert(key.toLower());
            auto is = [&](const char* name) { return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
            if (is("Provider")) provider = value;
            else if (is("Data Source")) source = value;
            else if (is("Initial Catalog")) catalog = value;
            else if (is("User ID")) link->target.user = value;
            else if (is("Password")) {
                link->target.password = value;
                link->target.hasPassword = true;
            }
        }
    }
    link->server = provider.startsWith("PostgreSQL", Qt::CaseInsensitive);
    if (!provider.isEmpty() && !link->server && !provider.startsWith("SQLite", Qt::CaseInsensitive)) {
        *error = "データリンクファイルのプロバイダに対応していません: " + provider;
        return false;
    }
    if (source.isEmpty()) {
        *error = "データリンクファイルにデータベース (Data Source) の指定がありません: " + path;
        return false;
    }
    if (link->server) {
        if (catalog.isEmpty()) {
            *error = "データリンクファイルにデータベース名 (Initial Catalog) の指定がありません: " + path;
            return false;
        }
        QString what;
        if (!HostPort(source, &link->target, &what)) return wrong(what);
        link->target.database = catalog;
        return true;
    }
    if (QFileInfo(source).isRelative()) source = QFileInfo(path).absolutePath() + "/" + source;
    link->file = source;
    return true;
}
