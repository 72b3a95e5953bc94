#pragma once

#include "platform/dbase/table.h"

#include <QString>

#include <memory>

// The filter language of the program's tables:
//   expression := term { OR term } ;  term := factor { AND factor }
//   factor     := '(' expression ')' | column operator value
//   operator   := '=' | '<>' | '>=' | '<='
//   value      := 'text' | integer | NULL
// Column names and keywords ignore case. In a text literal '' stands for one quote and ** for
// one asterisk; a single * at its end makes = and <> prefix matches. '' and NULL both test for
// an empty (null) value. Date columns compare with "dd/mm/yyyy" (or "dd/mm/yy") literals;
// integer columns with integers. A null value fails =, >= and <= against any other value and
// passes <>. Text comparisons ignore case when the cursor's filter option says so.
namespace platform::dbase {

class Filter
{
public:
    struct Node;

    /// Compiles text for table; throws DbaseError naming the fault and its position. An empty
    /// (or blank) text gives nullptr: every row passes.
    static std::unique_ptr<Filter> compile(const QString &text, const Table &table);

    ~Filter();
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    /// True when the record passes.
    bool matches(const char *record, bool caseInsensitive) const;

private:
    Filter();
    std::unique_ptr<Node> m_root;
};

} // namespace platform::dbase
