/*
 * Compiles the text of an expression into a tree of nodes and evaluates that tree for a row. The
 * lexer hands single tokens to a recursive-descent parser, which resolves column and compute names
 * through the CompileEnv, so evaluation works on indexes and node pointers alone. `evalExpr` walks
 * the tree and passes calls and aggregates to two helpers, which come back to it for their
 * arguments; the ExprHost supplies rows, group ranges and a version number. Aggregates keep their
 * results in the node for as long as that version stays the same. Type inference and the
 * dependency check read the same tree without evaluating it, so a new function has to be
 * considered there as well.
 */
#include "runtime/dataview/expr.h"

#include "runtime/clock.h"
#include "runtime/dataview/format.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace rt::dv {

namespace {


// ---- functions ----------------------------------------------------------------------------------

enum Fn {
    // Functions and aggregates share one numbering because both are stored in Node::fn. F_Max and
    // A_Max differ: the first compares several arguments on one row, the second compares one
    // argument over many rows.
    F_None, F_String, F_Number, F_Dec, F_Long, F_Int, F_Date, F_DateTime, F_Time, F_Today, F_Now, F_DaysAfter,
    F_SecondsAfter, F_RelativeDate, F_Year, F_Month, F_Day, F_Hour, F_Minute, F_Second, F_DayName, F_DayNumber,
    F_Left, F_Right, F_Mid, F_Len, F_Trim, F_LeftTrim, F_RightTrim, F_Upper, F_Lower, F_Pos, F_Replace, F_Fill,
    F_Space, F_Asc, F_Char, F_Abs, F_Round, F_Truncate, F_Mod, F_Sign, F_Ceiling, F_Sqrt, F_Max, F_Min, F_IsNull,
    F_IsNumber, F_IsDate, F_IsRowNew, F_IsRowModified, F_Rgb, F_GetRow, F_RowCount, F_CurrentRow, F_RowHeight,
    F_LookUpDisplay, F_Describe,
    // aggregates
    A_Sum, A_Count, A_Avg, A_Max, A_Min, A_First, A_Last, A_CumSum
};

// Both limits are inclusive. The parser checks them, which is why `callFunction` can index its
// arguments without checking again.
struct FnInfo {
    const char* name;
    Fn fn;
    int minArgs;
    int maxArgs;
};

// Several names may share one id, as number, real and double do, but int is not long: it rounds
// down. The names if, case, max, min and the aggregates are missing here because `parseCall`
// handles them itself. A new function needs a row here, a case in `callFunction`, a type in
// `inferType` unless it gives a long, and a place in `readsRowValuesOnly` if it depends on more
// than its arguments.
const FnInfo kFunctions[] = {
    {"string", F_String, 1, 2},     {"number", F_Number, 1, 1},       {"real", F_Number, 1, 1},
    {"double", F_Number, 1, 1},     {"dec", F_Dec, 1, 1},             {"long", F_Long, 1, 1},
    {"integer", F_Long, 1, 1},      {"int", F_Int, 1, 1},             {"date", F_Date, 1, 3},
    {"datetime", F_DateTime, 1, 2}, {"time", F_Time, 1, 3},           {"today", F_Today, 0, 0},
    {"now", F_Now, 0, 0},           {"daysafter", F_DaysAfter, 2, 2}, {"secondsafter", F_SecondsAfter, 2, 2},
    {"relativedate", F_RelativeDate, 2, 2}, {"year", F_Year, 1, 1},   {"month", F_Month, 1, 1},
    {"day", F_Day, 1, 1},           {"hour", F_Hour, 1, 1},           {"minute", F_Minute, 1, 1},
    {"second", F_Second, 1, 1},     {"dayname", F_DayName, 1, 1},     {"daynumber", F_DayNumber, 1, 1},
    {"left", F_Left, 2, 2},         {"right", F_Right, 2, 2},         {"mid", F_Mid, 2, 3},
    {"len", F_Len, 1, 1},           {"trim", F_Trim, 1, 1},           {"lefttrim", F_LeftTrim, 1, 1},
    {"righttrim", F_RightTrim, 1, 1}, {"upper", F_Upper, 1, 1},       {"lower", F_Lower, 1, 1},
    {"pos", F_Pos, 2, 3},           {"replace", F_Replace, 4, 4},     {"fill", F_Fill, 2, 2},
    {"space", F_Space, 1, 1},       {"asc", F_Asc, 1, 1},             {"char", F_Char, 1, 1},
    {"abs", F_Abs, 1, 1},           {"round", F_Round, 1, 2},         {"truncate", F_Truncate, 1, 2},
    {"mod", F_Mod, 2, 2},           {"sign", F_Sign, 1, 1},           {"ceiling", F_Ceiling, 1, 1},
    {"sqrt", F_Sqrt, 1, 1},         {"isnull", F_IsNull, 1, 1},       {"isnumber", F_IsNumber, 1, 1},
    {"isdate", F_IsDate, 1, 1},     {"isrownew", F_IsRowNew, 0, 0},   {"isrowmodified", F_IsRowModified, 0, 0},
    {"rgb", F_Rgb, 3, 3},           {"getrow", F_GetRow, 0, 0},       {"rowcount", F_RowCount, 0, 0},
    {"currentrow", F_CurrentRow, 0, 0}, {"rowheight", F_RowHeight, 0, 0},
    {"lookupdisplay", F_LookUpDisplay, 1, 1}, {"describe", F_Describe, 1, 1},
};

const FnInfo* findFunction(const QString& name)
{
    for (const auto& f : kFunctions)
        if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// F_None means that the name is no aggregate. A hit does not settle the matter yet, since max and
// min are also ordinary functions; `parseCall` decides by the arguments.
Fn aggregateOf(const QString& name)
{
    const QString n = name.toLower();
    if (n == "sum")
        return A_Sum;
    if (n == "count")
        return A_Count;
    if (n == "avg")
        return A_Avg;
    if (n == "max")
        return A_Max;
    if (n == "min")
        return A_Min;
    if (n == "first")
        return A_First;
    if (n == "last")
        return A_Last;
    if (n == "cumulativesum")
        return A_CumSum;
    return F_None;
}

// ---- lexer --------------------------------------------------------------------------------------

struct Token {
    // For a String, `text` is the content with the quotes and escapes already resolved; for a
    // ColNum it is the digits without the "#". `num` is filled for a Number alone.
    enum Kind { End, Number, String, Ident, ColNum, Op } kind = End;
    QString text;
    Value num;
};

// Holds one token of lookahead, read by the constructor and replaced by each `take`. The reference
// that `peek` returns therefore shows a different token after `take`, so a caller that needs the
// old one must copy it first.
class Lexer {
public:
    explicit Lexer(const QString& s) : m_s(s) { advance(); }
    const Token& peek() const { return m_tok; }
    Token take()
    {
        Token t = m_tok;
        advance();
        return t;
    }
    bool error() const { return m_err; }

private:
    void advance()
    {
        while (m_i < m_s.size() && m_s[m_i].isSpace())
            ++m_i;
        // A fresh token has kind End, so at the end of the text this returns End however often it
        // is called.
        m_tok = Token();
        if (m_i >= m_s.size())
            return;
        const QChar c = m_s[m_i];
        // A number has at most one point: "1.2.3" is read as 1.2 followed by .3, and the parser
        // then rejects the second number. A point without a digit after it does not start a
        // number.
        if (c.isDigit() || (c == '.' && m_i + 1 < m_s.size() && m_s[m_i + 1].isDigit())) {
            const qsizetype st = m_i;
            bool dot = false;
            while (m_i < m_s.size() && (m_s[m_i].isDigit() || (m_s[m_i] == '.' && !dot))) {
                if (m_s[m_i] == '.')
                    dot = true;
                ++m_i;
            }
            const QString t = m_s.mid(st, m_i - st);
            m_tok.kind = Token::Number;
            m_tok.text = t;
            // The spelling picks the kind: 2 is a Long and 2.50 a Decimal, so arithmetic on them
            // stays exact. Double is the fallback when the Decimal parser refuses the text or a
            // whole number exceeds 64 bits.
            if (dot) {
                auto d = rt::Decimal::parse(t);
                m_tok.num = d ? Value::fromDecimal(*d) : Value::fromDouble(t.toDouble());
            } else {
                bool ok = false;
                const qint64 v = t.toLongLong(&ok);
                m_tok.num = ok ? Value::fromLong(v) : Value::fromDouble(t.toDouble());
            }
            return;
        }
        if (c == '\'' || c == '"') {
            QString out;
            ++m_i;
            bool closed = false;
            while (m_i < m_s.size()) {
                const QChar d = m_s[m_i];
                // The tilde is the escape character: ~t, ~n and ~r give tab, line feed and
                // carriage return, and before another character it yields that character, so
                // 'it~'s' reads as it's. The other kind of quote needs no escape.
                if (d == '~' && m_i + 1 < m_s.size()) {
                    const QChar e = m_s[m_i + 1];
                    out += e == 't' ? QChar('\t') : (e == 'n' ? QChar('\n') : (e == 'r' ? QChar('\r') : e));
                    m_i += 2;
                    continue;
                }
                if (d == c) {
                    ++m_i;
                    closed = true;
                    break;
                }
                out += d;
                ++m_i;
            }
            // The token is still delivered; `parseAll` asks for this flag at the end and turns it
            // into a message.
            if (!closed)
                m_err = true;
            m_tok.kind = Token::String;
            m_tok.text = out;
            return;
        }
        if (c.isLetter() || c == '_') {
            const qsizetype st = m_i;
            // A "$" may occur inside a name but cannot begin one.
            while (m_i < m_s.size() && (m_s[m_i].isLetterOrNumber() || m_s[m_i] == '_' || m_s[m_i] == '$'))
                ++m_i;
            m_tok.kind = Token::Ident;
            m_tok.text = m_s.mid(st, m_i - st);
            return;
        }
        // A "#" without a digit after it falls through to the operators, where no parser rule
        // accepts it.
        if (c == '#' && m_i + 1 < m_s.size() && m_s[m_i + 1].isDigit()) {
            const qsizetype st = ++m_i;
            while (m_i < m_s.size() && m_s[m_i].isDigit())
                ++m_i;
            m_tok.kind = Token::ColNum;
            m_tok.text = m_s.mid(st, m_i - st);
            return;
        }
        // The two-character operators are tried first; otherwise "<=" would be read as "<" and
        // "=". Whatever is left over, including characters foreign to the language, becomes a
        // one-character Op for the parser to refuse.
        static const char* const two[] = {"<>", "!=", "<=", ">="};
        for (const char* t : two) {
            if (m_s.mid(m_i, 2) == QLatin1String(t)) {
                m_tok.kind = Token::Op;
                m_tok.text = QLatin1String(t);
                m_i += 2;
                return;
            }
        }
        m_tok.kind = Token::Op;
        m_tok.text = QString(c);
        ++m_i;
    }

    // Held by reference, so the text must outlive the lexer; `compileExpr` keeps both within one
    // call.
    const QString& m_s;
    qsizetype m_i = 0;
    Token m_tok;
    bool m_err = false;
};

// ---- parser -------------------------------------------------------------------------------------

class Parser {
public:
    Parser(const QString& text, const CompileEnv& env) : m_lex(text), m_env(env) {}

    // Having a tree is not enough for success: leftover tokens, as in "a b", and an unclosed text
    // fail as well, and the tree is then dropped. `*error` is written on failure alone.
    NodePtr parseAll(QString* error)
    {
        NodePtr n = parseOr();
        if (n && m_lex.peek().kind != Token::End)
            fail("unexpected " + m_lex.peek().text);
        if (m_lex.error())
            fail("unclosed text");
        if (!m_err.isEmpty()) {
            if (error)
                *error = m_err;
            return nullptr;
        }
        return n;
    }

private:
    bool isKeyword(const char* kw) const
    {
        const Token& t = m_lex.peek();
        return t.kind == Token::Ident && t.text.compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    bool isOp(const char* op) const
    {
        const Token& t = m_lex.peek();
        return t.kind == Token::Op && t.text == QLatin1String(op);
    }
    void fail(const QString& m)
    {
        // The first message is kept, because later ones tend to be consequences of it.
        if (m_err.isEmpty())
            m_err = m;
    }
    bool expectOp(const char* op)
    {
        if (!isOp(op)) {
            fail(QString("expected %1").arg(QLatin1String(op)));
            return false;
        }
        m_lex.take();
        return true;
    }
    // Takes ownership of the children and appends those that are not null, left before right.
    // Evaluation relies on that order and on the number of arguments that goes with each operator.
    static NodePtr make(Node::Op op, NodePtr a = nullptr, NodePtr b = nullptr)
    {
        auto n = std::make_unique<Node>();
        n->op = op;
        if (a)
            n->args.push_back(std::move(a));
        if (b)
            n->args.push_back(std::move(b));
        return n;
    }

    // The grammar runs from the loosest binding to the tightest: or, and, not, comparison, plus
    // and minus, times and divide, power, sign, primary. Each level calls the next one for its
    // operands and, where it loops, groups to the left, so 10 - 3 - 2 is (10 - 3) - 2 = 5.
    NodePtr parseOr()
    {
        NodePtr l = parseAnd();
        while (l && isKeyword("or")) {
            m_lex.take();
            NodePtr r = parseAnd();
            if (!r)
                return nullptr;
            l = make(Node::Or, std::move(l), std::move(r));
        }
        return l;
    }
    NodePtr parseAnd()
    {
        NodePtr l = parseNot();
        while (l && isKeyword("and")) {
            m_lex.take();
            NodePtr r = parseNot();
            if (!r)
                return nullptr;
            l = make(Node::And, std::move(l), std::move(r));
        }
        return l;
    }
    NodePtr parseNot()
    {
        // Stands above comparison, so "not a = b" means not (a = b). The recursion also admits
        // "not not a".
        if (isKeyword("not")) {
            m_lex.take();
            NodePtr a = parseNot();
            return a ? make(Node::Not, std::move(a)) : nullptr;
        }
        return parseCompare();
    }
    // Takes at most one comparison: in "a < b < c" the second "<" is left over and reported as
    // unexpected.
    NodePtr parseCompare()
    {
        NodePtr l = parseAdd();
        if (!l)
            return nullptr;
        // This refers to the lexer's current token, so the operator has to be chosen from it
        // before `take` below replaces it. An operator that is no comparison, such as a comma or a
        // closing parenthesis, stays for the caller.
        const Token& t = m_lex.peek();
        if (t.kind == Token::Op) {
            Node::Op op;
            if (t.text == "=")
                op = Node::Eq;
            else if (t.text == "<>" || t.text == "!=")
                op = Node::Ne;
            else if (t.text == "<")
                op = Node::Lt;
            else if (t.text == "<=")
                op = Node::Le;
            else if (t.text == ">")
                op = Node::Gt;
            else if (t.text == ">=")
                op = Node::Ge;
            else
                return l;
            m_lex.take();
            NodePtr r = parseAdd();
            return r ? make(op, std::move(l), std::move(r)) : nullptr;
        }
        // A "not" after an operand must be followed by in, like or between. For in it selects an
        // operator of its own, for the other two it wraps the result in a Not.
        bool negate = false;
        if (isKeyword("not")) {
            m_lex.take();
            negate = true;
        }
        if (isKeyword("in")) {
            m_lex.take();
            if (!expectOp("("))
                return nullptr;
            // args[0] is the tested operand and the list follows from index 1. At least one entry
            // is required, since "in ()" fails on the closing parenthesis.
            auto n = make(negate ? Node::NotIn : Node::In, std::move(l));
            for (;;) {
                NodePtr v = parseOr();
                if (!v)
                    return nullptr;
                n->args.push_back(std::move(v));
                if (isOp(",")) {
                    m_lex.take();
                    continue;
                }
                break;
            }
            return expectOp(")") ? std::move(n) : nullptr;
        }
        if (isKeyword("like")) {
            m_lex.take();
            NodePtr r = parseAdd();
            if (!r)
                return nullptr;
            NodePtr n = make(Node::Like, std::move(l), std::move(r));
            return negate ? make(Node::Not, std::move(n)) : std::move(n);
        }
        if (isKeyword("between")) {
            m_lex.take();
            // The bounds are parsed below the level of "and", so that the word separating them is
            // left for this rule. In "x between 1 and 5 and y = 2" the first "and" is taken here
            // and the second by `parseAnd`.
            NodePtr lo = parseAdd();
            if (!lo || !isKeyword("and")) {
                fail("expected and");
                return nullptr;
            }
            m_lex.take();
            NodePtr hi = parseAdd();
            if (!hi)
                return nullptr;
            auto n = make(Node::Between, std::move(l), std::move(lo));
            n->args.push_back(std::move(hi));
            return negate ? make(Node::Not, std::move(n)) : std::move(n);
        }
        if (negate) {
            fail("unexpected not");
            return nullptr;
        }
        return l;
    }
    NodePtr parseAdd()
    {
        NodePtr l = parseMul();
        while (l && (isOp("+") || isOp("-"))) {
            const Node::Op op = m_lex.take().text == "+" ? Node::Add : Node::Sub;
            NodePtr r = parseMul();
            if (!r)
                return nullptr;
            l = make(op, std::move(l), std::move(r));
        }
        return l;
    }
    NodePtr parseMul()
    {
        NodePtr l = parsePow();
        while (l && (isOp("*") || isOp("/"))) {
            const Node::Op op = m_lex.take().text == "*" ? Node::Mul : Node::Div;
            NodePtr r = parsePow();
            if (!r)
                return nullptr;
            l = make(op, std::move(l), std::move(r));
        }
        return l;
    }
    // The sign binds tighter than the power and powers group to the left: -2 ^ 2 is (-2) ^ 2 = 4,
    // and 2 ^ 3 ^ 2 is 8 ^ 2 = 64.
    NodePtr parsePow()
    {
        NodePtr l = parseUnary();
        while (l && isOp("^")) {
            m_lex.take();
            NodePtr r = parseUnary();
            if (!r)
                return nullptr;
            l = make(Node::Pow, std::move(l), std::move(r));
        }
        return l;
    }
    NodePtr parseUnary()
    {
        if (isOp("-")) {
            m_lex.take();
            NodePtr a = parseUnary();
            return a ? make(Node::Neg, std::move(a)) : nullptr;
        }
        if (isOp("+")) {
            // A plus sign leaves no node behind; its operand is returned as it is.
            m_lex.take();
            return parseUnary();
        }
        return parsePrimary();
    }
    NodePtr parsePrimary()
    {
        // A copy, because the parsing below moves the lexer on while `t` is still in use.
        const Token t = m_lex.take();
        switch (t.kind) {
        case Token::End:
            fail("unexpected end");
            return nullptr;
        case Token::Number: {
            auto n = make(Node::Literal);
            n->literal = t.num;
            return n;
        }
        case Token::String: {
            auto n = make(Node::Literal);
            n->literal = Value::fromString(t.text);
            return n;
        }
        case Token::ColNum: {
            // Column numbers start at 1 and the node stores an index from 0, so "#1" gives 0. "#0"
            // and a number too large for an int, for which toInt answers 0, both become -1 and are
            // refused.
            const int c = t.text.toInt() - 1;
            if (c < 0 || c >= m_env.columnCount) {
                fail("no column #" + t.text);
                return nullptr;
            }
            auto n = make(Node::Column);
            n->column = c;
            return n;
        }
        case Token::Op:
            if (t.text == "(") {
                NodePtr n = parseOr();
                if (!n || !expectOp(")"))
                    return nullptr;
                return n;
            }
            fail("unexpected " + t.text);
            return nullptr;
        case Token::Ident:
            break;
        }
        const QString name = t.text;
        // A name directly followed by a parenthesis is a call even if a column bears that name;
        // without the parenthesis the same name can still mean the column.
        if (isOp("("))
            return parseCall(name);
        // The order decides between equal names: the words true, false and null come first, then
        // columns, then computed fields. A column called null can still be reached by its number.
        const QString low = name.toLower();
        if (low == "true" || low == "false") {
            auto n = make(Node::Literal);
            n->literal = Value::fromBool(low == "true");
            return n;
        }
        if (low == "null") {
            // A literal whose value was not set is null.
            return make(Node::Literal);
        }
        const int c = m_env.column ? m_env.column(name) : -1;
        if (c >= 0) {
            auto n = make(Node::Column);
            n->column = c;
            return n;
        }
        if (m_env.compute) {
            // The node points at the compute's own tree without owning it, so that tree must live
            // at least as long as this one.
            if (const Node* ref = m_env.compute(name)) {
                auto n = make(Node::ComputeRef);
                n->ref = ref;
                return n;
            }
        }
        fail("unknown name " + name);
        return nullptr;
    }

    NodePtr parseCall(const QString& name)
    {
        m_lex.take();  // (
        const QString low = name.toLower();
        // The syntax of case is no comma list, so it branches off before arguments are read; the
        // opening parenthesis is already consumed.
        if (low == "case")
            return parseCase();
        std::vector<NodePtr> args;
        // The other values are -1 for all, 0 for page and a positive number for a group level.
        // `aggregate` narrows the rows for positive levels alone.
        int aggLevel = -2;  // -2: no "for"
        if (!isOp(")")) {
            for (;;) {
                NodePtr a = parseOr();
                if (!a)
                    return nullptr;
                args.push_back(std::move(a));
                if (isKeyword("for")) {
                    m_lex.take();
                    if (isKeyword("all")) {
                        m_lex.take();
                        aggLevel = -1;
                    } else if (isKeyword("page")) {
                        m_lex.take();
                        aggLevel = 0;
                    } else if (isKeyword("group")) {
                        m_lex.take();
                        const Token lv = m_lex.take();
                        if (lv.kind != Token::Number) {
                            fail("expected group level");
                            return nullptr;
                        }
                        aggLevel = int(lv.num.toLong());
                    } else {
                        fail("expected all, group or page");
                        return nullptr;
                    }
                    if (isKeyword("distinct"))
                        m_lex.take();
                }
                if (isOp(",")) {
                    m_lex.take();
                    continue;
                }
                break;
            }
        }
        if (!expectOp(")"))
            return nullptr;
        const Fn agg = aggregateOf(low);
        // One argument or a "for" makes an aggregate. So max(a) runs over rows, while max(a, b)
        // falls through to the row function below, and sum(a, b) ends as an unknown function
        // because the table has no such name.
        if (agg != F_None && (aggLevel != -2 || args.size() == 1)) {
            if (args.size() != 1) {
                fail(name + ": one argument");
                return nullptr;
            }
            auto n = make(Node::Aggregate);
            n->fn = agg;
            // a running sum covers all rows unless it names a group
            n->aggLevel = aggLevel != -2 ? aggLevel : (agg == A_CumSum ? -1 : m_env.defaultGroupLevel);
            n->args = std::move(args);
            return n;
        }
        if (low == "if") {
            if (args.size() != 3) {
                fail("if: three arguments");
                return nullptr;
            }
            auto n = make(Node::If);
            n->args = std::move(args);
            return n;
        }
        if (low == "max" || low == "min") {
            // A single argument was already taken as an aggregate above, so this refuses the call
            // without arguments.
            if (args.size() < 2) {
                fail(name + ": two arguments");
                return nullptr;
            }
            auto n = make(Node::Call);
            n->fn = low == "max" ? F_Max : F_Min;
            n->args = std::move(args);
            return n;
        }
        const FnInfo* f = findFunction(low);
        if (!f) {
            fail("unknown function " + name);
            return nullptr;
        }
        // `callFunction` reads its arguments by index without a bounds check and depends on this
        // one.
        if (int(args.size()) < f->minArgs || int(args.size()) > f->maxArgs) {
            fail(name + ": wrong number of arguments");
            return nullptr;
        }
        // Evaluation passes the column index of this argument to the host for the lookup, and a
        // computed expression has none.
        if (f->fn == F_LookUpDisplay && args[0]->op != Node::Column) {
            fail("lookupdisplay: a column");
            return nullptr;
        }
        auto n = make(Node::Call);
        n->fn = f->fn;
        n->args = std::move(args);
        return n;
    }

    // Stores the branches flat in args: the subject, then for each "when" a marker, its values and
    // its result, and at the end the else result. The marker is the number of values, or -2 for a
    // range. So case(x when 1, 2 then 'a' when 5 to 9 then 'b' else 'c') becomes x, 2, 1, 2, 'a',
    // -2, 5, 9, 'b', 'c'. The Case branch of `evalExpr` steps through exactly this layout, so the
    // two must change together.
    NodePtr parseCase()
    {
        auto n = make(Node::Case);
        NodePtr subject = parseOr();
        if (!subject)
            return nullptr;
        n->args.push_back(std::move(subject));
        while (isKeyword("when")) {
            m_lex.take();
            std::vector<NodePtr> values;
            bool range = false;
            for (;;) {
                NodePtr v = parseAdd();
                if (!v)
                    return nullptr;
                values.push_back(std::move(v));
                if (isKeyword("to")) {
                    m_lex.take();
                    NodePtr hi = parseAdd();
                    if (!hi)
                        return nullptr;
                    values.push_back(std::move(hi));
                    range = true;
                    break;
                }
                if (isOp(",")) {
                    m_lex.take();
                    continue;
                }
                break;
            }
            if (!isKeyword("then")) {
                fail("expected then");
                return nullptr;
            }
            m_lex.take();
            NodePtr result = parseOr();
            if (!result)
                return nullptr;
            auto marker = make(Node::Literal);
            marker->literal = Value::fromLong(range ? -2 : qint64(values.size()));
            n->args.push_back(std::move(marker));
            for (auto& v : values)
                n->args.push_back(std::move(v));
            n->args.push_back(std::move(result));
        }
        if (isKeyword("else")) {
            m_lex.take();
            NodePtr e = parseOr();
            if (!e)
                return nullptr;
            n->args.push_back(std::move(e));
            // Without the flag, evaluation could not tell a closing else result from the result of
            // the last "when".
            n->hasElse = true;
        }
        return expectOp(")") ? std::move(n) : nullptr;
    }

    Lexer m_lex;
    // Needed during parsing alone; the finished tree does not refer to it.
    const CompileEnv& m_env;
    QString m_err;
};

// ---- evaluation ---------------------------------------------------------------------------------

bool exactKind(const Value& v)
{
    // These kinds are computed as Decimal. A Double among the operands moves the operation to
    // floating point.
    return v.kind() == Value::Long || v.kind() == Value::Decimal || v.kind() == Value::Bool;
}

// Tries the cases from special to general: null, joining text, power, division, whole numbers,
// exact decimals, floating point. A null on either side makes the result null. The result takes
// the most exact kind both operands allow: Long with Long stays Long, Long with Decimal gives
// Decimal, and a Double gives Double.
Value arith(Node::Op op, const Value& a, const Value& b)
{
    if (a.isNull() || b.isNull())
        return {};
    // One text operand is enough to turn plus into joining, so 'No. ' + 5 gives 'No. 5'.
    if (op == Node::Add && (a.kind() == Value::String || b.kind() == Value::String) && !(a.isNumeric() && b.isNumeric()))
        return Value::fromString(a.toString() + b.toString());
    if (op == Node::Pow)
        return Value::fromDouble(std::pow(a.toDouble(), b.toDouble()));
    const bool bothLong = (a.kind() == Value::Long || a.kind() == Value::Bool) && (b.kind() == Value::Long || b.kind() == Value::Bool);
    if (op == Node::Div) {
        // Division by zero yields null, so no infinity gets into later sums or the display.
        if (b.toDouble() == 0.0)
            return {};
        if (exactKind(a) && exactKind(b)) {
            // The quotient is kept if multiplying back restores the dividend. 6 / 3 passes and,
            // having no fraction, becomes the Long 2; 7 / 2 stays the Decimal 3.5; 1 / 3 does not
            // multiply back to 1 and is divided again as doubles.
            const rt::Decimal q = a.toDecimal() / b.toDecimal();
            // exact quotients stay exact; others go to floating point to keep precision
            if (q * b.toDecimal() == a.toDecimal())
                return bothLong && q.units() % rt::Decimal::Scale == 0 ? Value::fromLong(q.units() / rt::Decimal::Scale)
                                                                       : Value::fromDecimal(q);
            return Value::fromDouble(a.toDouble() / b.toDouble());
        }
        return Value::fromDouble(a.toDouble() / b.toDouble());
    }
    if (bothLong) {
        const qint64 x = a.toLong(), y = b.toLong();
        switch (op) {
        case Node::Add:
            return Value::fromLong(x + y);
        case Node::Sub:
            return Value::fromLong(x - y);
        case Node::Mul:
            return Value::fromLong(x * y);
        default:
            break;
        }
    }
    if (exactKind(a) && exactKind(b)) {
        const rt::Decimal x = a.toDecimal(), y = b.toDecimal();
        switch (op) {
        case Node::Add:
            return Value::fromDecimal(x + y);
        case Node::Sub:
            return Value::fromDecimal(x - y);
        case Node::Mul:
            return Value::fromDecimal(x * y);
        default:
            break;
        }
    }
    const double x = a.toDouble(), y = b.toDouble();
    switch (op) {
    case Node::Add:
        return Value::fromDouble(x + y);
    case Node::Sub:
        return Value::fromDouble(x - y);
    case Node::Mul:
        return Value::fromDouble(x * y);
    default:
        return {};
    }
}

// Translates the pattern into a regular expression: "%" becomes a run of any length, "_" one
// character, and the rest is escaped so that a dot matches a dot. It is anchored at both ends and
// case-sensitive: 'A%' matches 'A12' but not 'BA1'. The dot option lets "%" run across line
// breaks.
bool likeMatch(const QString& s, const QString& pattern)
{
    QString re;
    for (QChar c : pattern) {
        if (c == '%')
            re += ".*";
        else if (c == '_')
            re += '.';
        else
            re += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(re), QRegularExpression::DotMatchesEverythingOption)
        .match(s)
        .hasMatch();
}

// Tries whole number, decimal and double in that order, so '12' becomes a Long and keeps exact
// arithmetic. Text that is none of them counts as 0, while null stays null, so callers can tell
// the two apart.
Value numberOf(const Value& v)
{
    if (v.isNull())
        return {};
    if (v.isNumeric())
        return v;
    bool ok = false;
    const QString t = v.toString().trimmed();
    const qint64 l = t.toLongLong(&ok);
    if (ok)
        return Value::fromLong(l);
    auto d = rt::Decimal::parse(t);
    if (d)
        return Value::fromDecimal(*d);
    const double x = t.toDouble(&ok);
    return ok ? Value::fromDouble(x) : Value::fromLong(0);
}

Value roundTo(const Value& v, int places, bool truncate)
{
    if (v.isNull())
        return {};
    if (v.kind() == Value::Double) {
        const double s = std::pow(10.0, places);
        const double x = v.toDouble() * s;
        // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        return Value::fromDouble((truncate ? std::trunc(x) : std::round(x)) / s);
    }
    if (v.kind() == Value::Long && places >= 0)
        return v;
    const rt::Decimal d = v.toDecimal();
    if (!truncate)
        return Value::fromDecimal(d.round(std::clamp(places, 0, 4)));
    qint64 step = 1;
    // Cuts the decimal on its units, counted as four digits after the point. For 2 places the loop
    // runs twice and step is 100, so 1.2399 with 12399 units becomes 12300, that is 1.23. The
    // integer division drops toward zero, so -1.2399 gives -1.23.
    for (int i = std::clamp(places, 0, 4); i < 4; ++i)
        step *= 10;
    return Value::fromDecimal(rt::Decimal::fromUnits(d.units() / step * step));
}

// A sum that stays a whole number or an exact decimal as long as every value added allows it.
struct NumberSum {
    // The three totals run side by side because the kind of the result is known only after the
    // last value: 1 and 2 give the Long 3, 1 and 0.5 the Decimal 1.5, and a single Double makes
    // the answer `fsum`. With nothing added the value is the Long 0.
    rt::Decimal dsum;
    qint64 lsum = 0;
    double fsum = 0;
    bool allLong = true;
    bool exact = true;
    void add(const Value& v)
    {
        if (v.kind() == Value::Long || v.kind() == Value::Bool)
            lsum += v.toLong();
        else
            allLong = false;
        if (exactKind(v))
            dsum += v.toDecimal();
        else if (v.kind() == Value::Double)
            exact = false;
        fsum += v.toDouble();
    }
    Value value() const { return allLong ? Value::fromLong(lsum) : (exact ? Value::fromDecimal(dsum) : Value::fromDouble(fsum)); }
};

// Evaluates the argument on the rows of a range, either the whole primary buffer or the group
// around the current row, and combines the values that are not null. Results are remembered in the
// node, so showing the same total on many rows costs one pass. Without a host there are no rows
// and the answer is null.
Value aggregate(const Node& n, const EvalContext& ctx)
{
    const ExprHost* h = ctx.host;
    if (!h)
        return {};
    int first = 1, last = h->hostRowCount();
    if (n.aggLevel > 0) {
        // An evaluation without a row, with number 0, takes the group of row 1.
        const int r = ctx.rowNo > 0 ? ctx.rowNo : 1;
        auto range = h->hostGroupRange(n.aggLevel, r);
        first = range.first;
        last = range.second;
    }
    const quint64 ver = h->hostVersion();
    // The host's version changes with rows, order and values, so a different number makes the
    // stored results stale. The cache is written although the node is const; one tree must not be
    // evaluated from two threads at once.
    if (n.cacheVersion != ver) {
        n.cache.clear();
        n.cacheVersion = ver;
    }
    if (n.fn == A_CumSum) {
        // running sum from the range's first row to this row; one pass fills every row of the range
        const int r = ctx.rowNo;
        // A row outside the range, such as row 0, has no running sum.
        if (r < first || r > last)
            return {};
        // The first row fills the upper 32 bits and the current row the lower ones, so entries of
        // different groups stay apart. With one entry stored for each row, 1000 rows need 1000
        // evaluations of the argument instead of about 500,000.
        const qint64 rkey = (qint64(first) << 32) | qint64(uint32_t(r));
        auto hit = n.cache.constFind(rkey);
        if (hit != n.cache.constEnd())
            return *hit;
        NumberSum sum;
        for (int k = first; k <= last; ++k) {
            // The argument gets a context of its own with the row being added, not the row that
            // asked for the sum.
            EvalContext c{h, h->hostRow(k), k};
            const Value v = c.row ? evalExpr(*n.args[0], c) : Value();
            if (!v.isNull())
                sum.add(v);
            // A row whose value is null still gets an entry, holding the sum up to there.
            n.cache.insert((qint64(first) << 32) | qint64(uint32_t(k)), sum.value());
        }
        return n.cache.value(rkey);
    }
    // Keyed by first and last row, so the rows of one group share the result. The running sum
    // packs its row number in the same way without a clash, because a node keeps one function and
    // its cache serves that function alone.
    const qint64 key = (qint64(first) << 32) | qint64(uint32_t(last));
    auto it = n.cache.constFind(key);
    if (it != n.cache.constEnd())
        return *it;
    Value acc;
    qint64 count = 0;
    NumberSum sum;
    for (int r = first; r <= last; ++r) {
        EvalContext c{h, h->hostRow(r), r};
        if (!c.row)
            continue;
        const Value v = evalExpr(*n.args[0], c);
        if (v.isNull())
            continue;
        // Null values were skipped above, so this counts values rather than rows, and "first" and
        // "last" mean the first and last value that is not null.
        ++count;
        switch (n.fn) {
        case A_Sum:
        case A_Avg:
            sum.add(v);
            break;
        case A_Max:
            if (acc.isNull() || Value::compare(v, acc) > 0)
                acc = v;
            break;
        case A_Min:
            if (acc.isNull() || Value::compare(v, acc) < 0)
                acc = v;
            break;
        case A_First:
            if (count == 1)
                acc = v;
            break;
        case A_Last:
            acc = v;
            break;
        default:
            break;
        }
    }
    // When there was no value, count and sum give 0, while avg, max, min, first and last give
    // null.
    Value result;
    switch (n.fn) {
    case A_Count:
        result = Value::fromLong(count);
        break;
    case A_Sum:
        if (count == 0)
            result = Value::fromLong(0);
        else
            result = sum.value();
        break;
    case A_Avg:
        // The average is divided as Decimal while the values are exact and as double otherwise;
        // the check on count prevents a division by zero.
        if (count > 0)
            result = sum.exact ? Value::fromDecimal(sum.dsum / rt::Decimal((long long)count))
                               : Value::fromDouble(sum.fsum / count);
        break;
    default:
        result = acc;
    }
    n.cache.insert(key, result);
    return result;
}

// Computes one built-in function on the current row. The number of arguments was checked at
// compile time, so optional ones are recognised by the size of args.
Value callFunction(const Node& n, const EvalContext& ctx)
{
    // Arguments are evaluated when asked for, and again at each request, so a branch that uses one
    // twice stores it first.
    auto arg = [&](size_t i) { return evalExpr(*n.args[i], ctx); };
    switch (Fn(n.fn)) {
    case F_String: {
        const Value v = arg(0);
        if (v.isNull())
            return {};
        if (n.args.size() > 1)
            return Value::fromString(formatValue(v, arg(1).toString()));
        return Value::fromString(v.toString());
    }
    case F_Number:
        return [&] {
            const Value v = numberOf(arg(0));
            return v.isNull() ? v : Value::fromDouble(v.toDouble());
        }();
    case F_Dec: {
        const Value v = numberOf(arg(0));
        return v.isNull() ? v : Value::fromDecimal(v.toDecimal());
    }
    case F_Long: {
        const Value v = numberOf(arg(0));
        return v.isNull() ? v : Value::fromLong(v.toLong());
    }
    case F_Int: {
        const Value v = numberOf(arg(0));
        // Rounds down, not toward zero: int(-1.5) is -2.
        return v.isNull() ? v : Value::fromLong(qint64(std::floor(v.toDouble())));
    }
    case F_Date: {
        if (n.args.size() == 3) {
            const QDate d(int(arg(0).toLong()), int(arg(1).toLong()), int(arg(2).toLong()));
            return Value::fromDate(d);
        }
        const Value v = arg(0);
        return v.convertTo(ColType::Date);
    }
    case F_DateTime: {
        const Value d = arg(0);
        if (n.args.size() == 2) {
            const QDate dd = d.toDate();
            const QTime tt = arg(1).toTime();
            if (!dd.isValid())
                return {};
            // A second argument that is no time gives midnight of that day instead of null.
            return Value::fromDateTime(QDateTime(dd, tt.isValid() ? tt : QTime(0, 0)));
        }
        return d.convertTo(ColType::DateTime);
    }
    case F_Time: {
        if (n.args.size() == 3)
            return Value::fromTime(QTime(int(arg(0).toLong()), int(arg(1).toLong()), int(arg(2).toLong())));
        return arg(0).convertTo(ColType::Time);
    }
    case F_Today:
        return Value::fromDate(currentDateTime().date());
    case F_Now:
        return Value::fromTime(currentDateTime().time());
    case F_DaysAfter: {
        const Value a = arg(0), b = arg(1);
        const QDate x = a.toDate(), y = b.toDate();
        if (!x.isValid() || !y.isValid())
            return {};
        // Counts from the first date to the second: January 1 to January 31 gives 30, and swapped
        // arguments give -30.
        return Value::fromLong(x.daysTo(y));
    }
    case F_SecondsAfter: {
        const Value a = arg(0), b = arg(1);
        if (a.isNull() || b.isNull())
            return {};
        // Part seconds are dropped toward zero, so a difference of 1500 ms counts as 1.
        return Value::fromLong((b.dateTimeMs() - a.dateTimeMs()) / 1000);
    }
    case F_RelativeDate: {
        const QDate d = arg(0).toDate();
        if (!d.isValid())
            return {};
        return Value::fromDate(d.addDays(arg(1).toLong()));
    }
    case F_Year:
    case F_Month:
    case F_Day:
    case F_DayName:
    case F_DayNumber: {
        const QDate d = arg(0).toDate();
        if (!d.isValid())
            return {};
        if (n.fn == F_Year)
            return Value::fromLong(d.year());
        if (n.fn == F_Month)
            return Value::fromLong(d.month());
        if (n.fn == F_Day)
            return Value::fromLong(d.day());
        if (n.fn == F_DayNumber)
            return Value::fromLong(d.dayOfWeek() % 7 + 1);  // Sunday 1 ... Saturday 7
        static const char* const names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
        return Value::fromString(QString::fromLatin1(names[d.dayOfWeek() - 1]));
    }
    case F_Hour:
    case F_Minute:
    case F_Second: {
        const QTime t = arg(0).toTime();
        if (!t.isValid())
            return {};
        return Value::fromLong(n.fn == F_Hour ? t.hour() : (n.fn == F_Minute ? t.minute() : t.second()));
    }
    case F_Left:
    case F_Right: {
        const Value s = arg(0);
        if (s.isNull())
            return {};
        // The lower limit matters because QString returns the whole text for a negative length,
        // where an empty one is wanted.
        const qint64 k = std::max<qint64>(0, arg(1).toLong());
        const QString t = s.toString();
        return Value::fromString(n.fn == F_Left ? t.left(k) : t.right(k));
    }
    case F_Mid: {
        const Value s = arg(0);
        if (s.isNull())
            return {};
        const QString t = s.toString();
        const qint64 start = arg(1).toLong();
        // Positions count from 1: mid('abcdef', 3, 2) gives 'cd'. A start outside the text gives
        // empty text, not null.
        if (start < 1 || start > t.size())
            return Value::fromString(QString());
        const qint64 len = n.args.size() > 2 ? arg(2).toLong() : t.size();
        return Value::fromString(t.mid(start - 1, std::max<qint64>(0, len)));
    }
    case F_Len: {
        const Value s = arg(0);
        return s.isNull() ? s : Value::fromLong(s.toString().size());
    }
    case F_Trim:
    case F_LeftTrim:
    case F_RightTrim:
    case F_Upper:
    case F_Lower: {
        const Value s = arg(0);
        if (s.isNull())
            return {};
        QString t = s.toString();
        if (n.fn == F_Trim)
            t = t.trimmed();
        else if (n.fn == F_LeftTrim) {
            int i = 0;
            while (i < t.size() && t[i].isSpace())
                ++i;
            t = t.mid(i);
        } else if (n.fn == F_RightTrim) {
            int i = t.size();
            while (i > 0 && t[i - 1].isSpace())
                --i;
            t.truncate(i);
        } else if (n.fn == F_Upper)
            t = t.toUpper();
        else
            t = t.toLower();
        return Value::fromString(t);
    }
    case F_Pos: {
        const Value s = arg(0), sub = arg(1);
        if (s.isNull() || sub.isNull())
            return {};
        const qint64 start = n.args.size() > 2 ? arg(2).toLong() : 1;
        // indexOf counts from 0 and answers -1 for no match, so adding 1 gives both the position
        // from 1 and the 0 for not found. pos('abcabc', 'c', 4) searches from index 3 and gives 6.
        return Value::fromLong(s.toString().indexOf(sub.toString(), std::max<qint64>(0, start - 1)) + 1);
    }
    case F_Replace: {
        const Value s = arg(0);
        if (s.isNull())
            return {};
        QString t = s.toString();
        const qint64 start = arg(1).toLong(), cnt = arg(2).toLong();
        // A start one past the end is allowed and appends; a start beyond that leaves the text
        // unchanged. replace('abcdef', 2, 3, 'X') gives 'aXef'.
        if (start >= 1 && start <= t.size() + 1)
            t.replace(start - 1, std::max<qint64>(0, cnt), arg(3).toString());
        return Value::fromString(t);
    }
    case F_Fill: {
        const QString pat = arg(0).toString();
        const qint64 k = arg(1).toLong();
        QString out;
        // Repeats the pattern until it is long enough and cuts the excess below: fill('ab', 5)
        // builds 'ababab' and returns 'ababa'. An empty pattern must skip the loop, as it would
        // never reach the length.
        while (!pat.isEmpty() && out.size() < k)
            out += pat;
        return Value::fromString(out.left(k));
    }
    case F_Space:
        return Value::fromString(QString(std::max<qint64>(0, arg(0).toLong()), ' '));
    case F_Asc: {
        const QString t = arg(0).toString();
        return Value::fromLong(t.isEmpty() ? 0 : t[0].unicode());
    }
    case F_Char:
        return Value::fromString(QString(QChar(char16_t(arg(0).toLong()))));
    case F_Abs: {
        const Value v = numberOf(arg(0));
        if (v.isNull())
            return v;
        // Subtracting from zero keeps the kind of the number, so a Decimal stays a Decimal.
        return Value::compare(v, Value::fromLong(0)) < 0 ? arith(Node::Sub, Value::fromLong(0), v) : v;
    }
    case F_Round:
    case F_Truncate: {
        const Value v = numberOf(arg(0));
        const int places = n.args.size() > 1 ? int(arg(1).toLong()) : 0;
        return roundTo(v, places, n.fn == F_Truncate);
    }
    case F_Mod: {
        const Value a = numberOf(arg(0)), b = numberOf(arg(1));
        // A zero divisor gives null; the integer remainders below would otherwise divide by zero.
        if (a.isNull() || b.isNull() || b.toDouble() == 0.0)
            return {};
        if (exactKind(a) && exactKind(b)) {
            if (a.kind() == Value::Long && b.kind() == Value::Long)
                return Value::fromLong(a.toLong() % b.toLong());
            // Both sides have the same scale, so the remainder of the units is the remainder of
            // the numbers: mod(5.5, 2) is 55000 % 20000 = 15000 units, that is 1.5. The sign
            // follows the first argument.
            return Value::fromDecimal(rt::Decimal::fromUnits(a.toDecimal().units() % b.toDecimal().units()));
        }
        return Value::fromDouble(std::fmod(a.toDouble(), b.toDouble()));
    }
    case F_Sign: {
        const Value v = numberOf(arg(0));
        if (v.isNull())
            return v;
        return Value::fromLong(Value::compare(v, Value::fromLong(0)));
    }
    case F_Ceiling: {
        const Value v = numberOf(arg(0));
        return v.isNull() ? v : Value::fromLong(qint64(std::ceil(v.toDouble())));
    }
    case F_Sqrt: {
        const Value v = numberOf(arg(0));
        return v.isNull() ? v : Value::fromDouble(std::sqrt(v.toDouble()));
    }
    case F_Max:
    case F_Min: {
        Value best;
        // Null arguments are passed over, so the result is null only if none of the arguments has
        // a value.
        for (size_t i = 0; i < n.args.size(); ++i) {
            const Value v = arg(i);
            if (v.isNull())
                continue;
            if (best.isNull() || (n.fn == F_Max ? Value::compare(v, best) > 0 : Value::compare(v, best) < 0))
                best = v;
        }
        return best;
    }
    case F_IsNull:
        return Value::fromBool(arg(0).isNull());
    case F_IsNumber: {
        const Value v = arg(0);
        if (v.isNull())
            return Value::fromBool(false);
        if (v.isNumeric())
            return Value::fromBool(true);
        bool ok = false;
        v.toString().trimmed().toDouble(&ok);
        return Value::fromBool(ok);
    }
    case F_IsDate: {
        const Value v = arg(0);
        return Value::fromBool(!v.isNull() && v.toDate().isValid());
    }
    case F_IsRowNew:
        return Value::fromBool(ctx.row && (ctx.row->status == RowStatus::New || ctx.row->status == RowStatus::NewModified));
    case F_IsRowModified:
        return Value::fromBool(ctx.row && (ctx.row->status == RowStatus::DataModified || ctx.row->status == RowStatus::NewModified));
    case F_Rgb:
        // Red is the lowest byte: rgb(255, 128, 0) is 255 + 128 * 256 = 33023. Each part is
        // limited to 0 through 255 so that it cannot spill into the next one.
        return Value::fromLong(std::clamp<qint64>(arg(0).toLong(), 0, 255) + std::clamp<qint64>(arg(1).toLong(), 0, 255) * 256 +
                               std::clamp<qint64>(arg(2).toLong(), 0, 255) * 65536);
    case F_GetRow:
        return Value::fromLong(ctx.rowNo);
    case F_RowCount:
        return Value::fromLong(ctx.host ? ctx.host->hostRowCount() : 0);
    case F_CurrentRow:
        return Value::fromLong(ctx.host ? ctx.host->hostCurrentRow() : 0);
    case F_RowHeight:
        return Value::fromLong(ctx.host ? ctx.host->hostRowHeight(ctx.rowNo) : 0);
    case F_LookUpDisplay: {
        const Value v = arg(0);
        // Without a host there is no code table to ask, so the value's own text is returned.
        return Value::fromString(ctx.host ? ctx.host->hostLookupDisplay(n.args[0]->column, v) : v.toString());
    }
    case F_Describe:
        return Value::fromString(ctx.host ? ctx.host->hostDescribe(arg(0).toString()) : QStringLiteral("!"));
    default:
        return {};
    }
}

}  // namespace

QDateTime currentDateTime()
{
    return rt::now();
}

// The environment is used during this call alone, but the trees its `compute` callback returned
// stay referenced by the result. On success `*error` is left untouched, so a caller should not
// judge by an old message in it.
NodePtr compileExpr(const QString& text, const CompileEnv& env, QString* error)
{
    if (text.trimmed().isEmpty()) {
        if (error)
            *error = "empty expression";
        return nullptr;
    }
    Parser p(text, env);
    return p.parseAll(error);
}

namespace {
// The value of an operand, read in place when it is a literal or a column of the row, so that
// conditions over many rows copy nothing.
inline const Value& operandOf(const Node& n, const EvalContext& ctx, Value& tmp)
{
    // The returned reference points into the tree, into the row or at `tmp`. The caller must
    // therefore keep `tmp` alive while using it and give each operand its own, or a second operand
    // would overwrite the first.
    if (n.op == Node::Literal)
        return n.literal;
    // The cast makes a negative index very large, so one comparison covers both ends. An index
    // outside the row goes on to `evalExpr`, which answers null.
    if (n.op == Node::Column && ctx.row && uint32_t(n.column) < ctx.row->n)
        return ctx.row->v[n.column];
    tmp = evalExpr(n, ctx);
    return tmp;
}

inline bool truthyOperand(const Node& n, const EvalContext& ctx)
{
    Value tmp;
    return truthy(operandOf(n, ctx, tmp));
}
}  // namespace

// Evaluates a node by recursion on its arguments, whose number and order the parser guarantees.
// Reading a column without a row gives null. Arithmetic, comparisons, like and between hand a null
// operand on as null, whereas "and" and "or" answer true or false in every case.
Value evalExpr(const Node& n, const EvalContext& ctx)
{
    switch (n.op) {
    case Node::Literal:
        return n.literal;
    case Node::Column:
        return ctx.row && uint32_t(n.column) < ctx.row->n ? ctx.row->v[n.column] : Value();
    case Node::ComputeRef:
        return n.ref ? evalExpr(*n.ref, ctx) : Value();
    case Node::Neg: {
        const Value a = evalExpr(*n.args[0], ctx);
        // Goes through `numberOf`, so text that reads as a number can be negated: -'5' gives -5.
        return a.isNull() ? a : arith(Node::Sub, Value::fromLong(0), numberOf(a));
    }
    case Node::Not: {
        Value ta;
        const Value& a = operandOf(*n.args[0], ctx, ta);
        return a.isNull() ? Value() : Value::fromBool(!a.toBool());
    }
    case Node::Add:
    case Node::Sub:
    case Node::Mul:
    case Node::Div:
    case Node::Pow:
        return arith(n.op, evalExpr(*n.args[0], ctx), evalExpr(*n.args[1], ctx));
    case Node::Eq:
    case Node::Ne:
    case Node::Lt:
    case Node::Le:
    case Node::Gt:
    case Node::Ge: {
        Value ta, tb;
        const Value& a = operandOf(*n.args[0], ctx, ta);
        const Value& b = operandOf(*n.args[1], ctx, tb);
        if (a.isNull() || b.isNull())
            return {};
        const int c = Value::compare(a, b);
        switch (n.op) {
        case Node::Eq:
            return Value::fromBool(c == 0);
        case Node::Ne:
            return Value::fromBool(c != 0);
        case Node::Lt:
            return Value::fromBool(c < 0);
        case Node::Le:
            return Value::fromBool(c <= 0);
        case Node::Gt:
            return Value::fromBool(c > 0);
        default:
            return Value::fromBool(c >= 0);
        }
    }
    case Node::And: {
        // The right side is evaluated only when the left side has not settled the result; "or"
        // below works the same way.
        if (!truthyOperand(*n.args[0], ctx))
            return Value::fromBool(false);
        return Value::fromBool(truthyOperand(*n.args[1], ctx));
    }
    case Node::Or: {
        if (truthyOperand(*n.args[0], ctx))
            return Value::fromBool(true);
        return Value::fromBool(truthyOperand(*n.args[1], ctx));
    }
    case Node::Like: {
        const Value a = evalExpr(*n.args[0], ctx);
        const Value b = evalExpr(*n.args[1], ctx);
        if (a.isNull() || b.isNull())
            return {};
        return Value::fromBool(likeMatch(a.toString(), b.toString()));
    }
    case Node::In:
    case Node::NotIn: {
        Value ta;
        const Value& a = operandOf(*n.args[0], ctx, ta);
        if (a.isNull())
            return {};
        bool found = false;
        for (size_t i = 1; i < n.args.size() && !found; ++i) {
            Value tb;
            const Value& b = operandOf(*n.args[i], ctx, tb);
            // A null in the list is passed over instead of making the result null: 2 not in (1,
            // null) is true. A null on the left side has already given null above.
            found = !b.isNull() && Value::compare(a, b) == 0;
        }
        return Value::fromBool(n.op == Node::In ? found : !found);
    }
    case Node::Between: {
        Value ta, tl, th;
        const Value& a = operandOf(*n.args[0], ctx, ta);
        const Value& lo = operandOf(*n.args[1], ctx, tl);
        const Value& hi = operandOf(*n.args[2], ctx, th);
        if (a.isNull() || lo.isNull() || hi.isNull())
            return {};
        // Both bounds belong to the range.
        return Value::fromBool(Value::compare(a, lo) >= 0 && Value::compare(a, hi) <= 0);
    }
    case Node::If:
        // Only the chosen branch is evaluated.
        return truthy(evalExpr(*n.args[0], ctx)) ? evalExpr(*n.args[1], ctx) : evalExpr(*n.args[2], ctx);
    case Node::Case: {
        const Value subject = evalExpr(*n.args[0], ctx);
        size_t i = 1;
        // Leaves the else result out of the walk, where it would otherwise be read as the marker
        // of another branch.
        const size_t end = n.args.size() - (n.hasElse ? 1 : 0);
        while (i < end) {
            const qint64 marker = n.args[i]->literal.toLong();
            ++i;
            bool match = false;
            if (marker == -2) {
                const Value lo = evalExpr(*n.args[i], ctx);
                const Value hi = evalExpr(*n.args[i + 1], ctx);
                match = !subject.isNull() && Value::compare(subject, lo) >= 0 && Value::compare(subject, hi) <= 0;
                i += 2;
            } else {
                // The loop keeps advancing `i` after a match, because `i` must end on the result
                // behind the last value. For x = 2 and the arguments x, 2, 1, 2, 'a' the marker 2
                // is read at index 1, the second value matches at index 3, and `i` stops at 4, the
                // 'a'. A null subject matches no branch.
                for (qint64 k = 0; k < marker; ++k, ++i)
                    if (!match && !subject.isNull() && Value::compare(subject, evalExpr(*n.args[i], ctx)) == 0)
                        match = true;
            }
            if (match)
                return evalExpr(*n.args[i], ctx);
            ++i;  // skip the result
        }
        return n.hasElse ? evalExpr(*n.args.back(), ctx) : Value();
    }
    case Node::Call:
        return callFunction(n, ctx);
    case Node::Aggregate:
        return aggregate(n, ctx);
    }
    return {};
}

// Derives the type name of a result from the tree without evaluating it; `columnType` is called
// with column indexes from 0. Where the branches of an expression could differ, one of them speaks
// for the whole: the first result of an if and the last argument of a case.
QString inferType(const Node& n, const std::function<QString(int)>& columnType)
{
    switch (n.op) {
    case Node::Literal:
        switch (n.literal.kind()) {
        case Value::String:
            return "char(255)";
        case Value::Long:
            return "long";
        case Value::Decimal:
            return "decimal(4)";
        case Value::Double:
            return "number";
        case Value::Date:
            return "date";
        case Value::DateTime:
            return "datetime";
        case Value::Time:
            return "time";
        default:
            return "number";
        }
    case Node::Column:
        return columnType(n.column);
    case Node::ComputeRef:
        return n.ref ? inferType(*n.ref, columnType) : "number";
    case Node::Add: {
        const QString a = inferType(*n.args[0], columnType);
        const QString b = inferType(*n.args[1], columnType);
        // Text on one side decides the type, matching `arith`, where plus then joins.
        if (a.startsWith("char") || b.startsWith("char"))
            return "char(255)";
        if (a == "long" && b == "long")
            return "long";
        if (a.startsWith("decimal") || b.startsWith("decimal"))
            return "decimal(4)";
        return "number";
    }
    case Node::Sub:
    case Node::Mul: {
        const QString a = inferType(*n.args[0], columnType);
        const QString b = inferType(*n.args[1], columnType);
        if (a == "long" && b == "long")
            return "long";
        if (a.startsWith("decimal") || b.startsWith("decimal"))
            return "decimal(4)";
        return "number";
    }
    case Node::Neg:
        return inferType(*n.args[0], columnType);
    case Node::Div:
    case Node::Pow:
        // The kind of a quotient depends on the values, as 6 / 3 gives a Long and 1 / 3 a Double,
        // so the general numeric type is named.
        return "number";
    case Node::If:
        return inferType(*n.args[1], columnType);
    case Node::Case:
        return n.args.size() > 2 ? inferType(*n.args.back(), columnType) : "char(255)";
    case Node::Aggregate:
        if (n.fn == A_Count)
            return "long";
        if (n.fn == A_Sum || n.fn == A_Avg || n.fn == A_CumSum) {
            const QString a = inferType(*n.args[0], columnType);
            // A sum of whole numbers remains long, but their average may have a fraction and is
            // therefore a number.
            return a == "long" && n.fn != A_Avg ? "long" : (a.startsWith("decimal") ? "decimal(4)" : "number");
        }
        return inferType(*n.args[0], columnType);
    case Node::Call:
        switch (Fn(n.fn)) {
        case F_String:
        case F_Left:
        case F_Right:
        case F_Mid:
        case F_Trim:
        case F_LeftTrim:
        case F_RightTrim:
        case F_Upper:
        case F_Lower:
        case F_Replace:
        case F_Fill:
        case F_Space:
        case F_Char:
        case F_DayName:
        case F_LookUpDisplay:
        case F_Describe:
            return "char(255)";
        case F_Date:
        case F_Today:
        case F_RelativeDate:
            return "date";
        case F_DateTime:
            return "datetime";
        case F_Time:
        case F_Now:
            return "time";
        case F_Dec:
            return "decimal(4)";
        case F_Number:
        case F_Sqrt:
            return "number";
        case F_Max:
        case F_Min:
        case F_Abs:
        case F_Round:
        case F_Truncate:
            return inferType(*n.args[0], columnType);
        default:
            // Covers functions such as len, pos, year and isnull. A new function with another kind
            // of result needs its own line above.
            return "long";
        }
    default:
        return "long";  // comparisons and logic give 1 or 0
    }
}

// Tells whether the result depends on nothing but the column values of the one row, and appends
// the columns read to `columns`, each index once. The walk stops at the first node that depends on
// something else, so after false the list may be incomplete.
bool readsRowValuesOnly(const Node& n, std::vector<int>& columns)
{
    switch (n.op) {
    case Node::Column:
        if (std::find(columns.begin(), columns.end(), n.column) == columns.end())
            columns.push_back(n.column);
        return true;
    case Node::ComputeRef:
        // Follows the reference into the compute's own tree, so columns read indirectly are
        // collected as well.
        return !n.ref || readsRowValuesOnly(*n.ref, columns);
    case Node::Aggregate:
        // An aggregate reads other rows, so a change elsewhere can alter its result.
        return false;
    case Node::Call:
        // The functions listed here depend on the clock, the row's status or number, or the host.
        // One with such a dependency that is missing from the list would wrongly pass as a pure
        // function of the row's values.
        switch (n.fn) {
        case F_Today:
        case F_Now:
        case F_IsRowNew:
        case F_IsRowModified:
        case F_GetRow:
        case F_RowCount:
        case F_CurrentRow:
        case F_RowHeight:
        case F_LookUpDisplay:
        case F_Describe:
            return false;
        default:
            break;
        }
        break;
    default:
        break;
    }
    for (const NodePtr& a : n.args)
        if (a && !readsRowValuesOnly(*a, columns))
            return false;
    return true;
}

}  // namespace rt::dv
