/*
 * Keeps the active language index and translates grid texts from an ini-style file. LangDispatcher
 * signals only a real change of language, while GridLocalizer turns each section into a lookup
 * table. Loading leaves the translator inactive with no language chosen, so the caller must set an
 * index and activate it before text returns anything but the built-in wording.
 */
#include "Localization.h"

#include "core/Codepage.h"

#include <QFile>
#include <QStringDecoder>

namespace host {

const QStringList &LangDispatcher::languages()
{
    static const QStringList names{QStringLiteral("Portuguese"), QStringLiteral("Spanish"),
                                   QStringLiteral("English")};
    return names;
}

void LangDispatcher::setActiveLanguage(int index)
{
    if (index < 1 || index > languages().size())
        index = 1;
    if (index == active_)
        return;
    active_ = index;
    emit languageChanged(index);
}

bool GridLocalizer::loadFromFile(const QString &file)
{
    sections_.clear();
    language_ = -1;
    active_ = false;

    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray raw = f.readAll();
    // Files written on the original stations are Windows-1252; newer ones UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(raw);
    if (utf8.hasError())
        text = core::fromWindows1252(raw);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    // Sections are collected in a local list, so a malformed line further down leaves nothing half
    // loaded.
    QList<Section> sections;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']') || line.size() < 3)
                return false;
            sections.append({line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Rejects a line without "=" (-1), one with an empty key (0) and a key before the first
        // section; "a=b=c" splits at the first "=" into "a" and "b=c".
        if (eq <= 0 || sections.isEmpty())
            return false;
        sections.last().texts.insert(line.left(eq).trimmed(), line.mid(eq + 1));
    }
    if (sections.isEmpty())
        return false;
    sections_ = std::move(sections);
    return true;
}

QString GridLocalizer::text(const QString &id, const QString &builtIn) const
{
    if (!active_ || language_ < 0 || language_ >= sections_.size())
        return builtIn;
    return sections_[language_].texts.value(id, builtIn);
}

} // namespace host
