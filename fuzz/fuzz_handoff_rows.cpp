// Random hand-off rows (name, value) as the library turns them into its parameter list, and
// the parameters it reads from that list when it takes the host's session over.
#include "FuzzCheck.h"

#include "core/Format.h"
#include "db/Connection.h"
#include "db/Database.h"
#include "host/U_Datamodule_Library.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

using fuzzcheck::check;

KORVO_FUZZ_WITH_APPLICATION()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    static const char *const known[] = {"DRIVER NAME", "LANGUAGE", "DEFAULT COMPANY", "DATABASE NAME", "USER NAME",
                                        "PASSWORD"};
    struct Row {
        QString name;
        QString value;
    };
    QVector<Row> rows;
    QString linhas;
    while (in.remaining_bytes() > 0 && rows.size() < 16) {
        QString name = in.ConsumeBool() ? QString::fromLatin1(in.PickValueInArray(known))
                                        : QString::fromStdString(in.ConsumeRandomLengthString(20));
        if (in.ConsumeBool())
            name = name.toLower();
        const QString value = QString::fromStdString(in.ConsumeRandomLengthString(40));
        rows.append({name, value});
        // As the library joins the rows it read (the host's marker already removed).
        linhas += name + u'=' + value + QLatin1String("\r\n");
    }

    db::Database database(QStringLiteral("fuzz_handoff"));
    database.setParams(linhas);

    // A row whose name and value stay on their line is read back as written: the first row
    // of a key wins, whatever the letter case.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        auto plain = [](const QString &t) { return !t.contains(u'\n') && !t.contains(u'\r'); };
        bool clean = plain(r.name) && plain(r.value) && !r.name.contains(u'=') && !r.name.isEmpty();
        for (qsizetype j = 0; j < i && clean; ++j)
            clean = plain(rows[j].name) && plain(rows[j].value);
        if (!clean)
            continue;
        // An earlier row's key is its name up to a '=' in it.
        bool earlier = false;
        for (qsizetype j = 0; j < i; ++j)
            earlier = earlier || rows[j].name.section(u'=', 0, 0).compare(r.name, Qt::CaseInsensitive) == 0;
        if (!earlier)
            check(database.paramValue(r.name) == r.value, "a row's value is read back as written");
    }

    // What the take-over reads from the list.
    db::Driver driver = db::Driver::Sqlite;
    if (db::driverFromName(database.paramValue(host::kDriverKey), driver))
        check(!db::driverName(driver).isEmpty(), "a named driver has a name");
    const int language = host::languageFromParam(database.paramValue(QStringLiteral("LANGUAGE")));
    check(language >= 1 && language <= 3, "a language index from 1 to 3");
    core::strToFloatDef(database.paramValue(QStringLiteral("DEFAULT COMPANY")), 1);
    db::driverForTarget(database.paramValue(QStringLiteral("DATABASE NAME")));
    return 0;
}
