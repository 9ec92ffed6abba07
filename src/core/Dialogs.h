#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace core {

// Every message box of the library goes through here, so flows can run headless in tests.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Information box with a single OK button.
    virtual void message(const QString &text) = 0;
    // Warning with the title ".:: Advertência ::." and a single OK button.
    virtual void warning(const QString &text) = 0;
    // Error box with a single OK button.
    virtual void error(const QString &text) = 0;
    // Yes/No question; true for Yes.
    virtual bool question(const QString &text) = 0;
};

inline const QString kWarningTitle = QStringLiteral(".:: Advertência ::.");

Dialogs &dialogs();
// Installs an implementation (nullptr restores the QMessageBox one); returns the previous.
std::unique_ptr<Dialogs> setDialogs(std::unique_ptr<Dialogs> d);

class MessageBoxDialogs : public Dialogs {
public:
    void message(const QString &text) override;
    void warning(const QString &text) override;
    void error(const QString &text) override;
    bool question(const QString &text) override;
};

// Test double: records every box as "kind: text" and answers questions from a queue.
class RecordingDialogs : public Dialogs {
public:
    struct Entry {
        QString kind; // "message", "warning", "error", "question"
        QString text;
    };
    void message(const QString &text) override { log.push_back({QStringLiteral("message"), text}); }
    void warning(const QString &text) override { log.push_back({QStringLiteral("warning"), text}); }
    void error(const QString &text) override { log.push_back({QStringLiteral("error"), text}); }
    bool question(const QString &text) override
    {
        log.push_back({QStringLiteral("question"), text});
        if (onQuestion)
            onQuestion(text);
        return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto &e : log)
            out << e.text;
        return out;
    }

    QList<Entry> log;
    QList<bool> answers;
    bool defaultAnswer = false;
    // What happens elsewhere while the operator reads a question.
    std::function<void(const QString &)> onQuestion;
};

// Installs a RecordingDialogs for the lifetime of the scope.
class ScopedRecordingDialogs {
public:
    ScopedRecordingDialogs()
    {
        auto r = std::make_unique<RecordingDialogs>();
        rec_ = r.get();
        previous_ = setDialogs(std::move(r));
    }
    ~ScopedRecordingDialogs() { setDialogs(std::move(previous_)); }
    ScopedRecordingDialogs(const ScopedRecordingDialogs &) = delete;
    ScopedRecordingDialogs &operator=(const ScopedRecordingDialogs &) = delete;
    RecordingDialogs *operator->() const { return rec_; }
    RecordingDialogs &operator*() const { return *rec_; }

private:
    RecordingDialogs *rec_;
    std::unique_ptr<Dialogs> previous_;
};

} // namespace core
