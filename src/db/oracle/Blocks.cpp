/*
 * Turns an anonymous block into a tree of nodes and runs the tree through the connection, so the
 * engine receives single statements and not the block itself. The whole block is parsed before the
 * connection is touched, so an unsupported construct is refused with nothing executed. The runner
 * then opens a savepoint, walks the nodes, and either releases the savepoint or goes back to it.
 * The row count of the last DML statement is the state that links it to a later IF.
 */
#include "db/oracle/Blocks.h"

#include "db/Connection.h"
#include "db/oracle/Tokenizer.h"

namespace db::oracle {
namespace {

using db::oracle::isIdentChar;
using db::oracle::Token;
using db::oracle::tokenize;

// A fresh node is Null, which is what a NULL; statement leaves it as. whenNotFound, then and
// otherwise matter for If alone.
struct Node {
    enum Kind { Dml, Call, Commit, Rollback, Null, If };
    Kind kind = Null;
    QString text;          // Dml and Call: the statement without its ';' (a call with its prefix)
    bool whenNotFound = true;
    QVector<Node> then, otherwise;
};

class BlockParser {
public:
    // Both arguments are kept by reference and must outlive the parser. With blanks and comments
    // dropped, the grammar can look ahead by fixed token counts, while Token::pos still leads back
    // into the original text.
    BlockParser(const QString &sql, const CallPrefix &callPrefix) : sql_(sql), callPrefix_(callPrefix)
    {
        for (const Token &t : tokenize(sql))
            if (t.significant())
                t_ << t;
    }

    QVector<Node> parse()
    {
        expectWord(u"BEGIN");
        QVector<Node> body = list({QStringLiteral("END")});
        expectWord(u"END");
        if (at() && at()->kind == Token::Name && !at()->isOp(u";"))
            ++i_; // a label after END
        if (at() && at()->isOp(u";"))
            ++i_;
        // Text behind the closing END; is refused, so a second statement there cannot be dropped
        // silently.
        if (at())
            unsupported(*at());
        return body;
    }

private:
    const QString &sql_;
    const CallPrefix &callPrefix_;
    QVector<Token> t_;
    qsizetype i_ = 0;

    const Token *at(qsizetype ahead = 0) const
    {
        return i_ + ahead < t_.size() ? &t_[i_ + ahead] : nullptr;
    }

    [[noreturn]] void unsupported(const Token &t) const
    {
        throw DatabaseError(QStringLiteral("Construção não suportada em bloco anônimo: %1").arg(t.text.toUpper()),
                            QString());
    }
    [[noreturn]] void incomplete() const
    {
        throw DatabaseError(QStringLiteral("Bloco anônimo incompleto: falta END;"), QString());
    }

    void expectWord(QStringView w)
    {
        if (!at())
            incomplete();
        if (!at()->isWord(w))
            unsupported(*at());
        ++i_;
    }
    void expectSemicolon()
    {
        if (!at())
            incomplete();
        if (!at()->isOp(u";"))
            unsupported(*at());
        ++i_;
    }

    // Statement text up to the next ';' outside parentheses.
    QString statementText()
    {
        const qsizetype start = i_;
        int depth = 0;
        for (; i_ < t_.size(); ++i_) {
            if (t_[i_].isOp(u"("))
                ++depth;
            else if (t_[i_].isOp(u")"))
                --depth;
            else if (depth == 0 && t_[i_].isOp(u";"))
                break;
        }
        if (i_ >= t_.size())
            incomplete();
        // Cutting from the source by position keeps spacing and comments inside the statement:
        // "UPDATE T SET A = 1; COMMIT;" yields "UPDATE T SET A = 1".
        const qsizetype from = t_[start].pos;
        const QString text = sql_.mid(from, t_[i_].pos - from);
        ++i_; // ';'
        return text;
    }

    // Stops on one of stopWords and leaves it for the caller to consume. It returns only with a
    // current token, so callers may dereference at() straight afterwards. An empty list is
    // accepted, as in BEGIN END;.
    QVector<Node> list(const QStringList &stopWords)
    {
        QVector<Node> out;
        for (;;) {
            const Token *t = at();
            if (!t)
                incomplete();
            for (const QString &w : stopWords)
                if (t->isWord(w))
                    return out;
            out << statement();
        }
    }

    Node statement()
    {
        const Token &t = *at();
        Node n;
        if (t.kind != Token::Name)
            unsupported(t);
        if (t.isWord(u"UPDATE") || t.isWord(u"DELETE") || t.isWord(u"INSERT")) {
            n.kind = Node::Dml;
            n.text = statementText();
        } else if (t.isWord(u"COMMIT") || t.isWord(u"ROLLBACK")) {
            n.kind = t.isWord(u"COMMIT") ? Node::Commit : Node::Rollback;
            ++i_;
            if (at() && at()->isWord(u"WORK"))
                ++i_;
            expectSemicolon();
        } else if (t.isWord(u"NULL")) {
            ++i_;
            expectSemicolon();
        } else if (t.isWord(u"IF")) {
            ++i_;
            n.kind = Node::If;
            // SQL%NOTFOUND / SQL%FOUND
            if (!at() || !at()->isWord(u"SQL") || !at(1) || !at(1)->isOp(u"%") || !at(2))
                unsupported(at() ? *at() : t);
            if (at(2)->isWord(u"NOTFOUND"))
                n.whenNotFound = true;
            else if (at(2)->isWord(u"FOUND"))
                n.whenNotFound = false;
            else
                unsupported(*at(2));
            i_ += 3;
            expectWord(u"THEN");
            // A nested IF consumes its own END IF;, so the END that stops this list belongs to the
            // present IF. ELSIF stops it just to be refused by name.
            n.then = list({QStringLiteral("ELSE"), QStringLiteral("END"), QStringLiteral("ELSIF")});
            if (at()->isWord(u"ELSIF"))
                unsupported(*at());
            if (at()->isWord(u"ELSE")) {
                ++i_;
                n.otherwise = list({QStringLiteral("END")});
            }
            expectWord(u"END");
            expectWord(u"IF");
            expectSemicolon();
        } else if (at(1) && (at(1)->isOp(u"(") || at(1)->isOp(u";"))) {
            // Unquoted parts are folded and quoted ones keep their case, so pkg."Run" is looked up
            // as PKG.Run.
            QStringList upper;
            for (qsizetype k = 0; k < t.parts.size(); ++k)
                upper << (t.quoted[k] ? t.parts[k] : t.parts[k].toUpper());
            const QString name = upper.join(u'.');
            const QString prefix = callPrefix_(name);
            if (prefix.isEmpty()) {
                // A lone unquoted word may be a keyword such as EXIT, so it is reported as an
                // unsupported construct; a qualified or quoted name is reported as a missing
                // procedure.
                if (t.parts.size() == 1 && !t.quoted[0])
                    unsupported(t);
                throw DatabaseError(QStringLiteral("Procedimento inexistente no banco de dados: %1").arg(name),
                                    QString());
            }
            n.kind = Node::Call;
            // i_ still stands on the name here, so the text includes it: "CALL " and "P(1)" give
            // "CALL P(1)".
            n.text = prefix + statementText();
        } else {
            unsupported(t);
        }
        return n;
    }
};

// Call start() first, then run(), then finish() on success or undo() after an error.
class BlockRunner {
public:
    BlockRunner(Connection &c, const Params &p) : c_(c), params_(p) {}

    void run(const QVector<Node> &nodes)
    {
        for (const Node &n : nodes) {
            switch (n.kind) {
            case Node::Dml: {
                const Result r = c_.execute(n.text, params_);
                // Calls, COMMIT and ROLLBACK leave this count alone, so an IF after them still
                // tests the last DML statement.
                lastChanges_ = r.changes;
                total_ += r.changes;
                break;
            }
            case Node::Call:
                c_.execute(n.text, params_);
                break;
            case Node::Commit:
                // Commits the session's open work, the block's and whatever came before it.
                c_.commit();
                // The commit ends the transaction and its savepoint, so a new start point is set
                // for the statements that follow; undo() then returns no further than this.
                start();
                break;
            case Node::Rollback:
                c_.rollback();
                start();
                break;
            case Node::Null:
                break;
            case Node::If:
                // An UPDATE of 0 rows under NOTFOUND gives true == true and takes then; 3 rows
                // under FOUND gives false == false and takes then as well.
                run((lastChanges_ == 0) == n.whenNotFound ? n.then : n.otherwise);
                break;
            }
        }
    }
    int total() const { return total_; }

    // The block runs inside a savepoint, in a transaction of its own when none is open.
    void start()
    {
        // With a transaction already open, own_ is false and finish() leaves the work for the
        // caller to commit. It is worked out again on each start() because a COMMIT inside the
        // block can change the answer.
        own_ = !c_.inTransaction();
        if (own_)
            c_.executeRaw(QStringLiteral("BEGIN"), {});
        c_.savepoint(kSavepoint);
    }
    void finish()
    {
        c_.releaseSavepoint(kSavepoint);
        if (own_)
            c_.commit();
    }
    // Back to the start of the block (or its last COMMIT).
    void undo() noexcept
    {
        // This runs while another exception is being handled, so nothing may escape: the caller
        // has to receive the original error.
        try {
            if (!c_.inTransaction())
                return;
            c_.rollbackToSavepoint(kSavepoint);
            // Going back to a savepoint leaves the savepoint in place, so it is released too. If
            // the block opened the transaction, the commit then just closes it.
            c_.releaseSavepoint(kSavepoint);
            if (own_)
                c_.commit();
        } catch (...) {
            // The engine already ended the transaction.
        }
    }

private:
    static inline const QString kSavepoint = QStringLiteral("ORA_BLOCK");
    bool own_ = false;
    Connection &c_;
    const Params &params_;
    int lastChanges_ = 0;
    int total_ = 0;
};

} // namespace

bool isAnonymousBlock(const QString &sql)
{
    // Cheap test first: this runs for every statement.
    const qsizetype i = db::oracle::skipBlanksAndComments(sql);
    const qsizetype n = sql.size();
    // DECLARE counts as a block although the parser refuses it, so the caller gets the parser's
    // error. The test of the next character keeps a word like DECLARED out.
    const bool declare = sql.mid(i, 7).compare(QLatin1String("DECLARE"), Qt::CaseInsensitive) == 0
                         && (i + 7 >= n || !isIdentChar(sql[i + 7]));
    if (declare)
        return true;
    if (sql.mid(i, 5).compare(QLatin1String("BEGIN"), Qt::CaseInsensitive) != 0
        || (i + 5 < n && isIdentChar(sql[i + 5])))
        return false;
    // The engine's own transaction statements: BEGIN, BEGIN TRANSACTION, BEGIN IMMEDIATE...
    const QVector<Token> t = tokenize(sql.mid(i + 5));
    // The first significant token decides: UPDATE makes it a block, ; or IMMEDIATE does not. A
    // bare BEGIN has no such token and is no block either.
    for (const Token &tok : t) {
        if (!tok.significant())
            continue;
        return !(tok.isOp(u";") || tok.isWord(u"TRANSACTION") || tok.isWord(u"DEFERRED")
                 || tok.isWord(u"IMMEDIATE") || tok.isWord(u"EXCLUSIVE"));
    }
    return false;
}

// The result adds up DML counts only: an UPDATE of 3 rows and a DELETE of 2 return 5, whatever
// called procedures changed.
int executeBlock(Connection &c, const QString &sql, const Params &params, const CallPrefix &callPrefix)
{
    const QVector<Node> nodes = BlockParser(sql, callPrefix).parse();
    BlockRunner runner(c, params);
    runner.start();
    try {
        runner.run(nodes);
    } catch (...) {
        runner.undo();
        throw;
    }
    runner.finish();
    return runner.total();
}

} // namespace db::oracle
