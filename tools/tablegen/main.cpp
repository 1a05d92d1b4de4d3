// Generates the table layer (row records, change sets, descriptors and the
// database object's accessors) from the one table description.
//
//   korvane_tablegen <tables.schema> <output folder>
//
// Writes app_database.g.h and app_database.g.cpp.

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

struct Column {
    QString sqlName;
    QString fieldName;
    QString kind; // TEXT INTEGER BOOLEAN TIMESTAMP
    bool nullable = false;
    QString defaultLiteral; // as written in SQL, empty when none
    QString constraint;
    int minLength = -1;
    int maxLength = -1;
    bool required() const { return !nullable && defaultLiteral.isEmpty(); }
};

struct Table {
    QString sqlName;
    QString rowName;
    QString plural; // upper camel
    QString accessor;
    QString syncClass;
    bool companion = true;
    bool withoutRowid = false;
    QStringList copyWith; // columns a copyWith of the row record may change
    QList<Column> columns;
    QStringList primary;
    QList<QStringList> uniques;
    int line = 0;
};

[[noreturn]] void fail(const QString &file, int line, const QString &message)
{
    std::fprintf(stderr, "%s:%d: %s\n", qPrintable(file), line, qPrintable(message));
    std::exit(1);
}

QString camel(const QString &snake, bool upperFirst)
{
    QString out;
    bool up = upperFirst;
    for (QChar c : snake) {
        if (c == QLatin1Char('_')) {
            up = true;
            continue;
        }
        out += up ? c.toUpper() : c;
        up = false;
    }
    return out;
}

QString cString(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString cppType(const Column &c)
{
    QString base;
    if (c.kind == QLatin1String("TEXT"))
        base = QStringLiteral("QString");
    else if (c.kind == QLatin1String("INTEGER"))
        base = QStringLiteral("qint64");
    else if (c.kind == QLatin1String("BOOLEAN"))
        base = QStringLiteral("bool");
    else
        base = QStringLiteral("Timestamp");
    return c.nullable ? QStringLiteral("std::optional<") + base + QLatin1Char('>') : base;
}

QString readerCall(const Column &c, int index)
{
    QString fn;
    if (c.kind == QLatin1String("TEXT"))
        fn = QStringLiteral("text");
    else if (c.kind == QLatin1String("INTEGER"))
        fn = QStringLiteral("integer");
    else if (c.kind == QLatin1String("BOOLEAN"))
        fn = QStringLiteral("boolean");
    else
        fn = QStringLiteral("timestamp");
    if (c.nullable)
        fn = QStringLiteral("opt") + fn.left(1).toUpper() + fn.mid(1);
    return QStringLiteral("s.%1(%2)").arg(fn).arg(index);
}

QString definitionSql(const Column &c)
{
    QString sql = QLatin1Char('"') + c.sqlName + QStringLiteral("\" ");
    sql += c.kind == QLatin1String("TEXT") ? QStringLiteral("TEXT") : QStringLiteral("INTEGER");
    sql += c.nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
    if (!c.defaultLiteral.isEmpty())
        sql += QStringLiteral(" DEFAULT ") + c.defaultLiteral;
    if (!c.constraint.isEmpty())
        sql += QLatin1Char(' ') + c.constraint;
    return sql;
}

int columnIndexOf(const Table &t, const QString &name)
{
    for (int i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].sqlName == name)
            return i;
    return -1;
}

QList<Table> parse(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        fail(path, 0, QStringLiteral("cannot open"));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    QList<Table> tables;
    Table *current = nullptr;
    static const QRegularExpression token(QStringLiteral(R"((\w[\w-]*="[^"]*"|\S+))"));
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNo = n + 1;
        QString line = lines[n];
        // Comments start with # outside quotes.
        bool inQuote = false;
        for (int i = 0; i < line.size(); ++i) {
            if (line[i] == QLatin1Char('"'))
                inQuote = !inQuote;
            else if (line[i] == QLatin1Char('#') && !inQuote) {
                line.truncate(i);
                break;
            }
        }
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        QStringList parts;
        auto it = token.globalMatch(line);
        while (it.hasNext())
            parts << it.next().captured(1);
        const QString word = parts.first();
        if (word == QLatin1String("table")) {
            if (current)
                fail(path, lineNo, QStringLiteral("table inside table"));
            if (parts.size() < 4)
                fail(path, lineNo, QStringLiteral("table <sql_name> <Row> <class> [no-companion] [without-rowid]"));
            Table t;
            t.line = lineNo;
            t.sqlName = parts[1];
            t.rowName = parts[2];
            t.syncClass = parts[3];
            if (!QStringList{QStringLiteral("local"), QStringLiteral("append"), QStringLiteral("replicated")}.contains(t.syncClass))
                fail(path, lineNo, QStringLiteral("unknown sync class ") + t.syncClass);
            for (int i = 4; i < parts.size(); ++i) {
                if (parts[i] == QLatin1String("no-companion"))
                    t.companion = false;
                else if (parts[i] == QLatin1String("without-rowid"))
                    t.withoutRowid = true;
                else if (parts[i].startsWith(QLatin1String("copy-with=")))
                    t.copyWith = parts[i].mid(10).split(QLatin1Char(','));
                else
                    fail(path, lineNo, QStringLiteral("unknown table option ") + parts[i]);
            }
            t.plural = camel(t.sqlName, true);
            t.accessor = camel(t.sqlName, false);
            for (const auto &other : tables)
                if (other.sqlName == t.sqlName)
                    fail(path, lineNo, QStringLiteral("table described twice"));
            tables.append(t);
            current = &tables.last();
        } else if (word == QLatin1String("end")) {
            if (!current)
                fail(path, lineNo, QStringLiteral("end without table"));
            if (current->primary.isEmpty())
                fail(path, lineNo, QStringLiteral("table without primary key"));
            for (const auto &name : current->copyWith)
                if (columnIndexOf(*current, name) < 0)
                    fail(path, lineNo, QStringLiteral("copy-with names an unknown column ") + name);
            current = nullptr;
        } else if (!current) {
            fail(path, lineNo, QStringLiteral("column outside table"));
        } else if (word == QLatin1String("sync-columns")) {
            auto add = [&](const char *name, const char *kind, bool nullable, const char *def) {
                Column c;
                c.sqlName = QString::fromLatin1(name);
                c.fieldName = camel(c.sqlName, false);
                c.kind = QString::fromLatin1(kind);
                c.nullable = nullable;
                c.defaultLiteral = QString::fromLatin1(def);
                current->columns.append(c);
            };
            add("id", "TEXT", false, "");
            add("created_at", "TIMESTAMP", false, "");
            add("updated_at", "TIMESTAMP", false, "");
            add("deleted_at", "TIMESTAMP", true, "");
            add("version", "INTEGER", false, "1");
            add("device_id", "TEXT", false, "");
        } else if (word == QLatin1String("primary") || word == QLatin1String("unique")) {
            if (parts.size() != 2)
                fail(path, lineNo, word + QStringLiteral(" <col>[,<col>...]"));
            const QStringList cols = parts[1].split(QLatin1Char(','));
            for (const auto &c : cols) {
                bool found = false;
                for (const auto &col : current->columns)
                    found = found || col.sqlName == c;
                if (!found)
                    fail(path, lineNo, QStringLiteral("unknown column ") + c);
            }
            if (word == QLatin1String("primary"))
                current->primary = cols;
            else
                current->uniques.append(cols);
        } else {
            if (parts.size() < 2)
                fail(path, lineNo, QStringLiteral("<column> <KIND> [options]"));
            Column c;
            c.sqlName = word;
            c.fieldName = camel(word, false);
            c.kind = parts[1];
            if (!QStringList{QStringLiteral("TEXT"), QStringLiteral("INTEGER"), QStringLiteral("BOOLEAN"), QStringLiteral("TIMESTAMP")}.contains(c.kind))
                fail(path, lineNo, QStringLiteral("unknown kind ") + c.kind);
            for (const auto &col : current->columns)
                if (col.sqlName == c.sqlName)
                    fail(path, lineNo, QStringLiteral("column described twice"));
            for (int i = 2; i < parts.size(); ++i) {
                const QString &p = parts[i];
                if (p == QLatin1String("null")) {
                    c.nullable = true;
                } else if (p.startsWith(QLatin1String("default="))) {
                    QString lit = p.mid(8);
                    if (c.kind == QLatin1String("BOOLEAN")) {
                        if (lit != QLatin1String("true") && lit != QLatin1String("false"))
                            fail(path, lineNo, QStringLiteral("boolean default must be true or false"));
                        lit = lit == QLatin1String("true") ? QStringLiteral("1") : QStringLiteral("0");
                    } else if (c.kind == QLatin1String("TEXT")) {
                        if (lit.size() < 2 || !lit.startsWith(QLatin1Char('\'')) || !lit.endsWith(QLatin1Char('\'')))
                            fail(path, lineNo, QStringLiteral("text default must be in single quotes"));
                        // Single quotes inside are doubled in SQL.
                        lit = QLatin1Char('\'') + lit.mid(1, lit.size() - 2).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
                    } else if (c.kind == QLatin1String("INTEGER")) {
                        bool ok = false;
                        lit.toLongLong(&ok);
                        if (!ok)
                            fail(path, lineNo, QStringLiteral("integer default expected"));
                    } else {
                        fail(path, lineNo, QStringLiteral("timestamps take no default"));
                    }
                    c.defaultLiteral = lit;
                } else if (p.startsWith(QLatin1String("length="))) {
                    const QStringList b = p.mid(7).split(QStringLiteral(".."));
                    bool ok1 = false, ok2 = false;
                    if (b.size() == 2) {
                        c.minLength = b[0].toInt(&ok1);
                        c.maxLength = b[1].toInt(&ok2);
                    }
                    if (!ok1 || !ok2 || c.kind != QLatin1String("TEXT"))
                        fail(path, lineNo, QStringLiteral("length=<min>..<max> on a TEXT column"));
                } else if (p.startsWith(QLatin1String("constraint=\""))) {
                    c.constraint = p.mid(12, p.size() - 13);
                } else {
                    fail(path, lineNo, QStringLiteral("unknown column option ") + p);
                }
            }
            if (c.kind == QLatin1String("BOOLEAN")) {
                const QString check = QStringLiteral("CHECK (\"%1\" IN (0, 1))").arg(c.sqlName);
                c.constraint = c.constraint.isEmpty() ? check : c.constraint + QLatin1Char(' ') + check;
            }
            current->columns.append(c);
        }
    }
    if (current)
        fail(path, current->line, QStringLiteral("table without end"));
    return tables;
}

int columnIndex(const Table &t, const QString &name)
{
    for (int i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].sqlName == name)
            return i;
    return -1;
}

struct Cascade {
    QString parent;
    QString child;
};

// The pairs whose parent deletes take child rows with them, from the
// columns' "REFERENCES <parent> (...) ON DELETE CASCADE".
QList<Cascade> deleteCascades(const QString &path, const QList<Table> &tables)
{
    static const QRegularExpression reference(QStringLiteral(R"re(REFERENCES\s+"?(\w+)"?\s*\([^)]*\)\s+ON\s+DELETE\s+CASCADE)re"),
                                              QRegularExpression::CaseInsensitiveOption);
    QList<Cascade> cascades;
    for (const auto &t : tables) {
        for (const auto &c : t.columns) {
            const auto m = reference.match(c.constraint);
            if (!m.hasMatch())
                continue;
            const QString parent = m.captured(1);
            bool known = false;
            for (const auto &other : tables)
                known = known || other.sqlName == parent;
            if (!known)
                fail(path, t.line, QStringLiteral("%1.%2 references an unknown table %3").arg(t.sqlName, c.sqlName, parent));
            cascades.append({parent, t.sqlName});
        }
    }
    return cascades;
}

QString generateHeader(const QList<Table> &tables)
{
    QString h;
    QTextStream o(&h);
    o << "// Generated by korvane_tablegen from tables.schema. Do not edit.\n"
         "#pragma once\n\n"
         "#include \"core/database/table.h\"\n\n"
         "#include <memory>\n#include <optional>\n#include <vector>\n\n"
         "namespace korvane {\n\n"
         "class AppDatabase;\n\n";

    o << "namespace schema {\n";
    for (const auto &t : tables)
        o << "extern const TableInfo k" << t.plural << ";\n";
    o << "// Every table in creation order.\n"
         "const std::vector<const TableInfo *> &allTableInfos();\n"
         "const TableInfo *tableInfo(QStringView sqlName);\n"
         "// A parent table whose deletes take rows of a child table with them.\n"
         "struct DeleteCascade {\n"
         "    const char *parent;\n"
         "    const char *child;\n"
         "};\n"
         "// Every such pair, from the columns' REFERENCES ... ON DELETE CASCADE.\n"
         "std::span<const DeleteCascade> deleteCascades();\n"
         "} // namespace schema\n\n";

    for (const auto &t : tables) {
        // Row record.
        o << "// A row of \"" << t.sqlName << "\".\n";
        o << "struct " << t.rowName << " {\n";
        for (const auto &c : t.columns)
            o << "    " << cppType(c) << ' ' << c.fieldName << "{};\n";
        o << "\n    static const TableInfo &tableInfo() { return schema::k" << t.plural << "; }\n";
        o << "    template <typename Source>\n    static " << t.rowName << " build(const Source &s)\n    {\n"
          << "        return " << t.rowName << "{\n";
        for (int i = 0; i < t.columns.size(); ++i)
            o << "            " << readerCall(t.columns[i], i) << (i + 1 < t.columns.size() ? ",\n" : "\n");
        o << "        };\n    }\n";
        if (!t.copyWith.isEmpty()) {
            o << "    // A copy with the given fields changed; an absent argument keeps the field.\n";
            o << "    " << t.rowName << " copyWith(";
            for (int i = 0; i < t.copyWith.size(); ++i) {
                const Column &c = t.columns[columnIndexOf(t, t.copyWith[i])];
                o << (i ? ", " : "") << "Value<" << cppType(c) << "> " << c.fieldName << " = {}";
            }
            o << ") const;\n";
        }
        o << "    JsonObject toJson() const;\n"
             "    QString toString() const;\n"
             "    size_t hash() const;\n"
             "    friend bool operator==(const " << t.rowName << " &, const " << t.rowName << " &) = default;\n";
        o << "};\n\n";

        // Change set.
        if (t.companion) {
            o << "// Values of one insert or update of \"" << t.sqlName << "\"; each field absent or present.\n";
            o << "struct " << t.plural << "Companion {\n";
            for (const auto &c : t.columns)
                o << "    Value<" << cppType(c) << "> " << c.fieldName << ";\n";
            o << "    Value<qint64> rowid;\n\n";
            o << "    static " << t.plural << "Companion insert(";
            bool first = true;
            for (const auto &c : t.columns) {
                if (!c.required())
                    continue;
                o << (first ? "" : ", ") << cppType(c) << ' ' << c.fieldName;
                first = false;
            }
            o << ");\n";
            o << "    ColumnValues toColumns() const;\n"
                 "    QString toString() const;\n"
                 "    size_t hash() const { return qHash(toColumns()); }\n"
                 "    friend bool operator==(const " << t.plural << "Companion &a, const " << t.plural
              << "Companion &b) { return a.toColumns() == b.toColumns(); }\n";
            o << "};\n\n";
        }

        // Descriptor.
        o << "class $" << t.plural << "Table : public TableDescriptor {\npublic:\n";
        o << "    using Row = " << t.rowName << ";\n";
        if (t.companion)
            o << "    using Companion = " << t.plural << "Companion;\n";
        o << "    static const TableInfo &staticInfo() { return schema::k" << t.plural << "; }\n";
        o << "    explicit $" << t.plural << "Table(AppDatabase *db, const QString &alias = {}) : TableDescriptor(staticInfo(), db, alias) {}\n";
        for (int i = 0; i < t.columns.size(); ++i)
            o << "    const Column &" << t.columns[i].fieldName << "() const { return column(" << i << "); }\n";
        if (t.companion)
            o << "    ValidationReport validateIntegrity(const " << t.plural
              << "Companion &c, bool isInserting = false) const { return validateColumns(staticInfo(), c.toColumns(), isInserting); }\n";
        o << "    " << t.rowName << " map(const ResultRow &row, const QString &tablePrefix = {}) const\n"
          << "    {\n        return " << t.rowName << "::build(ResultRowSource(staticInfo(), row, tablePrefix));\n    }\n";
        o << "    $" << t.plural << "Table createAlias(const QString &alias) const { return $" << t.plural
          << "Table(attachedDatabase(), alias); }\n";
        o << "};\n\n";
    }

    o << "// The generated base of the database object: one descriptor per table.\n"
         "class _$AppDatabase {\npublic:\n"
         "    virtual ~_$AppDatabase();\n";
    for (const auto &t : tables)
        o << "    $" << t.plural << "Table &" << t.accessor << "() const { return *" << t.accessor << "_; }\n";
    o << "    // The descriptors of every table in creation order, made fresh at each call.\n"
         "    std::vector<std::unique_ptr<TableDescriptor>> allSchemaEntities() const;\n"
         "    // The descriptors this object keeps, in the same order.\n"
         "    std::vector<TableDescriptor *> allTables() const;\n\n"
         "protected:\n"
         "    void attachTables(AppDatabase *self);\n\n"
         "private:\n";
    for (const auto &t : tables)
        o << "    std::unique_ptr<$" << t.plural << "Table> " << t.accessor << "_;\n";
    o << "};\n\n} // namespace korvane\n";
    return h;
}

QString generateSource(const QList<Table> &tables, const QList<Cascade> &cascades)
{
    QString s;
    QTextStream o(&s);
    o << "// Generated by korvane_tablegen from tables.schema. Do not edit.\n"
         "#include \"core/database/app_database.g.h\"\n"
         "#include \"core/database/app_database.h\"\n\n"
         "namespace korvane {\n\n"
         "namespace schema {\n"
         "namespace {\n";
    int position = 0;
    for (const auto &t : tables) {
        o << "const ColumnInfo k" << t.plural << "Columns[] = {\n";
        for (const auto &c : t.columns) {
            o << "    {" << cString(c.sqlName) << ", " << cString(c.fieldName) << ", ColumnKind::"
              << (c.kind == QLatin1String("TEXT") ? "Text" : c.kind == QLatin1String("INTEGER") ? "Integer" : c.kind == QLatin1String("BOOLEAN") ? "Boolean" : "Timestamp")
              << ", " << (c.nullable ? "true" : "false") << ", "
              << (c.defaultLiteral.isEmpty() ? QStringLiteral("nullptr") : cString(c.defaultLiteral)) << ", "
              << (c.constraint.isEmpty() ? QStringLiteral("nullptr") : cString(c.constraint)) << ", " << c.minLength
              << ", " << c.maxLength << ", " << cString(definitionSql(c)) << "},\n";
        }
        o << "};\n";
        o << "const int k" << t.plural << "Primary[] = {";
        for (int i = 0; i < t.primary.size(); ++i)
            o << (i ? ", " : "") << columnIndex(t, t.primary[i]);
        o << "};\n";
        for (int u = 0; u < t.uniques.size(); ++u) {
            o << "const int k" << t.plural << "Unique" << u << "[] = {";
            for (int i = 0; i < t.uniques[u].size(); ++i)
                o << (i ? ", " : "") << columnIndex(t, t.uniques[u][i]);
            o << "};\n";
        }
        if (!t.uniques.isEmpty()) {
            o << "const std::span<const int> k" << t.plural << "Uniques[] = {";
            for (int u = 0; u < t.uniques.size(); ++u)
                o << (u ? ", " : "") << "k" << t.plural << "Unique" << u;
            o << "};\n";
        }
        Q_UNUSED(position);
    }
    o << "} // namespace\n\n";
    position = 0;
    for (const auto &t : tables) {
        o << "const TableInfo k" << t.plural << "{" << cString(t.sqlName) << ", " << cString(t.rowName) << ", "
          << (t.companion ? cString(t.plural + QStringLiteral("Companion")) : QStringLiteral("nullptr")) << ", "
          << cString(t.accessor) << ", k" << t.plural << "Columns, k" << t.plural << "Primary, "
          << (t.uniques.isEmpty() ? QStringLiteral("{}") : QStringLiteral("k") + t.plural + QStringLiteral("Uniques"))
          << ", SyncClass::"
          << (t.syncClass == QLatin1String("local") ? "Local" : t.syncClass == QLatin1String("append") ? "AppendOnly" : "Replicated")
          << ", " << position++ << (t.withoutRowid ? ", true" : "") << "};\n";
    }
    o << "\nconst std::vector<const TableInfo *> &allTableInfos()\n{\n    static const std::vector<const TableInfo *> all{\n";
    for (const auto &t : tables)
        o << "        &k" << t.plural << ",\n";
    o << "    };\n    return all;\n}\n\n"
         "const TableInfo *tableInfo(QStringView sqlName)\n{\n"
         "    for (const TableInfo *t : allTableInfos())\n"
         "        if (sqlName == QLatin1String(t->sqlName))\n"
         "            return t;\n"
         "    return nullptr;\n}\n\n";
    o << "std::span<const DeleteCascade> deleteCascades()\n{\n    static const DeleteCascade all[] = {\n";
    for (const auto &c : cascades)
        o << "        {" << cString(c.parent) << ", " << cString(c.child) << "},\n";
    if (cascades.isEmpty())
        o << "        {nullptr, nullptr},\n";
    o << "    };\n    return std::span<const DeleteCascade>(all, " << cascades.size() << ");\n}\n\n"
         "} // namespace schema\n\n";

    for (const auto &t : tables) {
        const QString R = t.rowName;
        o << "JsonObject " << R << "::toJson() const\n{\n    return JsonObject{\n";
        for (const auto &c : t.columns)
            o << "        {QStringLiteral(" << cString(c.fieldName) << "), fieldcodec::toJson(" << c.fieldName << ")},\n";
        o << "    };\n}\n\n";
        o << "QString " << R << "::toString() const\n{\n    return QStringLiteral(\"" << R << "(\")";
        for (int i = 0; i < t.columns.size(); ++i) {
            const auto &c = t.columns[i];
            o << "\n        + QStringLiteral(\"" << (i ? ", " : "") << c.fieldName << ": \") + fieldcodec::toText(" << c.fieldName << ")";
        }
        o << "\n        + QLatin1Char(')');\n}\n\n";
        if (!t.copyWith.isEmpty()) {
            o << R << ' ' << R << "::copyWith(";
            for (int i = 0; i < t.copyWith.size(); ++i) {
                const Column &c = t.columns[columnIndexOf(t, t.copyWith[i])];
                o << (i ? ", " : "") << "Value<" << cppType(c) << "> " << c.fieldName;
            }
            o << ") const\n{\n    " << R << " copy = *this;\n";
            for (const auto &name : t.copyWith) {
                const Column &c = t.columns[columnIndexOf(t, name)];
                o << "    if (" << c.fieldName << ".present())\n        copy." << c.fieldName << " = " << c.fieldName << ".value();\n";
            }
            o << "    return copy;\n}\n\n";
        }
        o << "size_t " << R << "::hash() const\n{\n    size_t h = 0;\n";
        for (const auto &c : t.columns)
            o << "    h = fieldcodec::combine(h, fieldcodec::hashOf(" << c.fieldName << "));\n";
        o << "    return h;\n}\n\n";

        if (t.companion) {
            const QString C = t.plural + QStringLiteral("Companion");
            o << C << ' ' << C << "::insert(";
            bool first = true;
            for (const auto &c : t.columns) {
                if (!c.required())
                    continue;
                o << (first ? "" : ", ") << cppType(c) << ' ' << c.fieldName;
                first = false;
            }
            o << ")\n{\n    " << C << " c;\n";
            for (const auto &c : t.columns)
                if (c.required())
                    o << "    c." << c.fieldName << " = std::move(" << c.fieldName << ");\n";
            o << "    return c;\n}\n\n";
            o << "ColumnValues " << C << "::toColumns() const\n{\n    ColumnValues out;\n    out.reserve(" << t.columns.size() + 1 << ");\n";
            for (int i = 0; i < t.columns.size(); ++i)
                o << "    fieldcodec::add(out, " << cString(t.columns[i].sqlName) << ", " << i << ", " << t.columns[i].fieldName << ");\n";
            o << "    fieldcodec::add(out, \"rowid\", -1, rowid);\n    return out;\n}\n\n";
            o << "QString " << C << "::toString() const\n{\n    return QStringLiteral(\"" << C << "(\")";
            for (int i = 0; i < t.columns.size(); ++i) {
                const auto &c = t.columns[i];
                o << "\n        + QStringLiteral(\"" << (i ? ", " : "") << c.fieldName << ": \") + fieldcodec::valueText(" << c.fieldName << ")";
            }
            o << "\n        + QStringLiteral(\", rowid: \") + fieldcodec::valueText(rowid)\n        + QLatin1Char(')');\n}\n\n";
        }
    }

    o << "_$AppDatabase::~_$AppDatabase() = default;\n\n"
         "void _$AppDatabase::attachTables(AppDatabase *self)\n{\n";
    for (const auto &t : tables)
        o << "    " << t.accessor << "_ = std::make_unique<$" << t.plural << "Table>(self);\n";
    o << "}\n\n"
         "std::vector<std::unique_ptr<TableDescriptor>> _$AppDatabase::allSchemaEntities() const\n{\n"
         "    AppDatabase *self = companies().attachedDatabase();\n"
         "    std::vector<std::unique_ptr<TableDescriptor>> all;\n";
    for (const auto &t : tables)
        o << "    all.push_back(std::make_unique<$" << t.plural << "Table>(self));\n";
    o << "    return all;\n}\n\n"
         "std::vector<TableDescriptor *> _$AppDatabase::allTables() const\n{\n    return {\n";
    for (const auto &t : tables)
        o << "        " << t.accessor << "_.get(),\n";
    o << "    };\n}\n\n} // namespace korvane\n";
    return s;
}

void writeFile(const QString &path, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        fail(path, 0, QStringLiteral("cannot write"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: korvane_tablegen <tables.schema> <output folder>\n");
        return 2;
    }
    const QList<Table> tables = parse(args[1]);
    if (tables.isEmpty() || tables.first().sqlName != QLatin1String("companies"))
        fail(args[1], 0, QStringLiteral("the first table must be companies"));
    const QString dir = args[2] + QLatin1Char('/');
    writeFile(dir + QStringLiteral("app_database.g.h"), generateHeader(tables));
    writeFile(dir + QStringLiteral("app_database.g.cpp"), generateSource(tables, deleteCascades(args[1], tables)));
    return 0;
}
