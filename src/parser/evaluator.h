// The evaluation engine: a stack machine that runs a compiled expression's
// code list against the current record, with the expression's own work
// stack and working pool, and leaves the result in the expression.
#pragma once

namespace tz::parser {
struct CompiledExpr;
}

namespace tz::parser {

// Runs the code; answers the result location (see EvaluateExpr). After a
// working pool overflow (354) the evaluation stops and the result is the
// blank value of the result type: the empty text, 0, the blank date or
// false.
const void* Evaluate(CompiledExpr* expr);

}  // namespace tz::parser
