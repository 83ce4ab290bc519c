// The data-link file: quoted values and server addresses as written.
#include "TestSupport.h"

#include "platform/data/DataLink.h"

namespace {

DataLink Read(const AppFolder& folder, const QString& line) {
    folder.WriteFile("DB.udl", ("[oledb]\n; Everything after this line is an OLE DB initstring\n" + line + "\n").toUtf8());
    DataLink link;
    QString error;
    EXPECT_TRUE(ReadDataLink(folder.Path() + "/DB.udl", &link, &error)) << error.toStdString();
    return link;
}

TEST(DataLink, QuotedValuesHoldSemicolonsBlanksAndTheirOwnQuoteWrittenTwice) {
    AppFolder folder(false);
    const DataLink link = Read(folder, "Provider=PostgreSQL;Data Source=db1;Initial Catalog=\"books;2026\";"
                                       "User ID='o''brien';Password=\" a;b=\"\"c\"\" \"");
    EXPECT_EQ(link.target.database, "books;2026");
    EXPECT_EQ(link.target.user, "o'brien");
    EXPECT_EQ(link.target.password, " a;b=\"c\" ");
    EXPECT_EQ(Read(folder, "Provider=SQLite;Data Source='my;books.db'").file, folder.Path() + "/my;books.db");
}

TEST(DataLink, AServerMayBeNamedByItsIPv6AddressAloneOrInBracketsWithAPort) {
    AppFolder folder(false);
    for (const auto& [source, hostPort] : std::vector<std::pair<QString, QString>>{
             {"::1", "::1|"}, {"[::1]:5432", "::1|5432"}, {"[fe80::1]", "fe80::1|"}, {"db1:5433", "db1|5433"}}) {
        const DataLink link = Read(folder, "Provider=PostgreSQL;Data Source=" + source + ";Initial Catalog=books");
        EXPECT_EQ(link.target.host + "|" + link.target.port, hostPort) << source.toStdString();
    }
}

}  // namespace
