#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace host {

// The library's language setting: 1 Portuguese, 2 Spanish, 3 English.
class LangDispatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static const QStringList &languages();
    int activeLanguage() const { return active_; }
    QString activeLanguageName() const { return languages().at(active_ - 1); }
    // An index outside 1..3 selects language 1.
    void setActiveLanguage(int index);

signals:
    void languageChanged(int index);

private:
    int active_ = 1;
};

// Translator of the grids' built-in texts (menu captions, filter and group texts), read from
// an ini-style file with one section per language:
//   [Português]
//   GridNoDataInfoText=<Nenhum registro>
class GridLocalizer {
public:
    // Replaces what was loaded; false (and nothing loaded) when the file is missing or malformed.
    bool loadFromFile(const QString &file);
    int languageCount() const { return static_cast<int>(sections_.size()); }
    QString languageName(int index) const { return sections_.value(index).name; }
    // Zero-based; out-of-range selects nothing.
    void setLanguageIndex(int index) { language_ = index; }
    int languageIndex() const { return language_; }
    void setActive(bool on) { active_ = on; }
    bool active() const { return active_; }
    // The translated text, or builtIn when inactive or not translated.
    QString text(const QString &id, const QString &builtIn) const;

private:
    struct Section {
        QString name;
        QHash<QString, QString> texts;
    };
    QList<Section> sections_;
    int language_ = -1;
    bool active_ = false;
};

} // namespace host
