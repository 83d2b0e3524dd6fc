/* The grammar of the expression language: a table-driven LALR(1) automaton
   with one token of look-ahead and a state stack of at most 150 entries.
   The value stack carries the type of each recognised sub-expression; each
   reduction appends its code through the compiler, so the code list is in
   postfix order. There is no error recovery: the first error ends the
   compilation. */

%require "3.0"
%define api.pure full
%define api.prefix {tzexpr_}
%define api.value.type {tz::parser::SemValue}
%define parse.error simple

%param {tz::parser::Compiler* cc}

%code requires {
#include "parser/semvalue.h"
namespace tz::parser {
class Compiler;
}
}

%code top {
/* The state stack is a fixed array that never grows. The generated driver
   gives up as soon as the array is full, so an array of 151 entries lets
   exactly 150 states through and refuses the 151st as a stack overflow. */
#define YYINITDEPTH 151
#define YYMAXDEPTH 151
}

%code {
#include <cstring>

#include "parser/codegen.h"

static int tzexpr_lex(TZEXPR_STYPE* value, tz::parser::Compiler* cc) {
  return cc->scanner().Next(value);
}

static void tzexpr_error(tz::parser::Compiler* cc, const char* message) {
  if (cc->failed()) return;
  if (std::strcmp(message, "memory exhausted") == 0) {
    cc->Fail("Parser_stack_overflow");
  } else if (!cc->scanner().unknown_name().empty()) {
    // A name that is no field of the table and no function.
    cc->Fail("Unknown field or function " + cc->scanner().unknown_name());
  } else {
    cc->Fail("Syntax error");
  }
}
}

%token TK_NUMBER TK_STRING TK_LOGICAL TK_FIELD
%token TK_FUNC0 TK_FUNC1 TK_FUNC2 TK_FUNC3 TK_FUNC4 TK_STR
%token TK_OR TK_AND TK_NOT TK_EQEQ TK_NE TK_LE TK_GE TK_POW
%token TK_UNKNOWN

%left TK_OR
%left TK_AND
%left '=' TK_EQEQ TK_NE '<' '>' TK_LE TK_GE '$'
%left '+' '-'
%left '*' '/'
%left TK_POW
%precedence TK_NOT PREFIX

%start whole

%%

whole
  : expr                      { if (!cc->Finish($1)) YYABORT; }
  ;

expr
  : operand                   { $$ = $1; }
  | '(' expr ')'              { $$ = $2; }
  | '-' expr %prec PREFIX     { if (!cc->Prefix('-', $2, &$$)) YYABORT; }
  | '+' expr %prec PREFIX     { if (!cc->Prefix('+', $2, &$$)) YYABORT; }
  | TK_NOT expr               { if (!cc->Prefix(TK_NOT, $2, &$$)) YYABORT; }
  | expr TK_OR expr           { if (!cc->Binary(TK_OR, $1, $3, &$$)) YYABORT; }
  | expr TK_AND expr          { if (!cc->Binary(TK_AND, $1, $3, &$$)) YYABORT; }
  | expr '=' expr             { if (!cc->Binary('=', $1, $3, &$$)) YYABORT; }
  | expr TK_EQEQ expr         { if (!cc->Binary(TK_EQEQ, $1, $3, &$$)) YYABORT; }
  | expr TK_NE expr           { if (!cc->Binary(TK_NE, $1, $3, &$$)) YYABORT; }
  | expr '<' expr             { if (!cc->Binary('<', $1, $3, &$$)) YYABORT; }
  | expr '>' expr             { if (!cc->Binary('>', $1, $3, &$$)) YYABORT; }
  | expr TK_LE expr           { if (!cc->Binary(TK_LE, $1, $3, &$$)) YYABORT; }
  | expr TK_GE expr           { if (!cc->Binary(TK_GE, $1, $3, &$$)) YYABORT; }
  | expr '$' expr             { if (!cc->Binary('$', $1, $3, &$$)) YYABORT; }
  | expr '+' expr             { if (!cc->Binary('+', $1, $3, &$$)) YYABORT; }
  | expr '-' expr             { if (!cc->Binary('-', $1, $3, &$$)) YYABORT; }
  | expr '*' expr             { if (!cc->Binary('*', $1, $3, &$$)) YYABORT; }
  | expr '/' expr             { if (!cc->Binary('/', $1, $3, &$$)) YYABORT; }
  | expr TK_POW expr          { if (!cc->Binary(TK_POW, $1, $3, &$$)) YYABORT; }
  ;

operand
  : TK_NUMBER                 { if (!cc->Literal($1, &$$)) YYABORT; }
  | TK_STRING                 { if (!cc->Literal($1, &$$)) YYABORT; }
  | TK_LOGICAL                { if (!cc->Literal($1, &$$)) YYABORT; }
  | TK_FIELD                  { if (!cc->Field($1, &$$)) YYABORT; }
  | TK_FUNC0 '(' ')'          { if (!cc->Call($1, nullptr, 0, &$$)) YYABORT; }
  | TK_FUNC1 '(' expr ')'     { if (!cc->Call($1, &$3, 1, &$$)) YYABORT; }
  | TK_FUNC2 '(' expr ',' expr ')'
      { tz::parser::SemValue a[] = {$3, $5};
        if (!cc->Call($1, a, 2, &$$)) YYABORT; }
  | TK_FUNC3 '(' expr ',' expr ',' expr ')'
      { tz::parser::SemValue a[] = {$3, $5, $7};
        if (!cc->Call($1, a, 3, &$$)) YYABORT; }
  | TK_FUNC4 '(' expr ',' expr ',' expr ',' expr ')'
      { tz::parser::SemValue a[] = {$3, $5, $7, $9};
        if (!cc->Call($1, a, 4, &$$)) YYABORT; }
  | TK_STR '(' expr ')'       { if (!cc->Call($1, &$3, 1, &$$)) YYABORT; }
  | TK_STR '(' expr ',' expr ')'
      { tz::parser::SemValue a[] = {$3, $5};
        if (!cc->Call($1, a, 2, &$$)) YYABORT; }
  | TK_STR '(' expr ',' expr ',' expr ')'
      { tz::parser::SemValue a[] = {$3, $5, $7};
        if (!cc->Call($1, a, 3, &$$)) YYABORT; }
  ;

%%

namespace tz::parser {

bool RunGrammar(Compiler* compiler) {
  return tzexpr_parse(compiler) == 0 && !compiler->failed();
}

}  // namespace tz::parser
