// The data-link file: quoted values and server addresses as written.
#include "TestSupport.h"

#include "platform/data/DataLink.h"

namespace {

PostgresTarget Read(const AppFolder& folder, const QString& pairs) {
    folder.WriteFile("DB.udl", ("[oledb]\nProvider=PostgreSQL;" + pairs + "\n").toUtf8());
    DataLink link;
    QString error;
    EXPECT_TRUE(ReadDataLink(folder.Path() + "/DB.udl", &link, &error)) << error.toStdString();
    return link.target;
}

TEST(DataLink, QuotedValuesHoldSemicolonsBlanksAndTheirOwnQuoteWrittenTwice) {
    AppFolder folder(false);
    const PostgresTarget t = Read(folder, "Data Source=db1;Initial Catalog=\"books;2026\";User ID='o''brien';"
                                          "Password=\" a;b=\"\"c\"\" \"");
    EXPECT_EQ(t.database + "|" + t.user + "|" + t.password, "books;2026|o'brien| a;b=\"c\" ");
}

TEST(DataLink, AServerMayBeNamedByItsIPv6AddressAloneOrInBracketsWithAPort) {
    AppFolder folder(false);
    const QStringList sources = {"::1", "[::1]:5432", "[fe80::1]", "db1:5433"};
    const QStringList read = {"::1|", "::1|5432", "fe80::1|", "db1|5433"};
    for (int i = 0; i < sources.size(); ++i) {
        const PostgresTarget t = Read(folder, "Data Source=" + sources[i] + ";Initial Catalog=books");
        EXPECT_EQ(t.host + "|" + t.port, read[i]);
    }
}

}  // namespace
