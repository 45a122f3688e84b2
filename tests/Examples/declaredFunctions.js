// Reads clang's JSON AST dumps (-Xclang -ast-dump=json -Xclang -ast-dump-filter=NAME, which writes one
// JSON object after another) from the files named on the command line and prints the mangled name of
// every function they declare and never define: what a host that calls it must find in a library.
// Template patterns, lambdas, implicit, defaulted, deleted and pure virtual members and functions of
// internal linkage need no symbol of their own and are left out; a function template declared with
// neither a body nor "= delete" is printed as "undefined template NAME", since no library can export
// what a host's call of it needs.
"use strict";
const fs = require("fs");

const functionKinds = new Set(["FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl",
                               "CXXConversionDecl"]);
const patternKinds = new Set(["FunctionTemplateDecl", "ClassTemplateDecl", "ClassTemplatePartialSpecializationDecl",
                              "ClassTemplateSpecializationDecl", "LambdaExpr"]);
const declared = new Set();
const defined = new Set();

const undefinedTemplates = new Set();
const definedTemplates = new Set();

function visit(node, scope) {
    if (node.kind === "FunctionTemplateDecl") {
        const pattern = (node.inner || []).find((child) => functionKinds.has(child.kind));
        const body = pattern && (pattern.inner || []).some((child) => child.kind === "CompoundStmt");
        if (pattern && (body || pattern.explicitlyDeleted)) definedTemplates.add(scope + node.name);
        else if (pattern) undefinedTemplates.add(scope + node.name);
    }
    if (patternKinds.has(node.kind)) return;
    if (node.kind === "NamespaceDecl" && !node.name) return;  // anonymous: internal linkage
    if (functionKinds.has(node.kind) && node.mangledName) {
        const body = (node.inner || []).some((child) => child.kind === "CompoundStmt");
        if (body || node.pure || node.isImplicit || node.explicitlyDefaulted || node.explicitlyDeleted) {
            defined.add(node.mangledName);
        } else if (!(node.kind === "FunctionDecl" && node.storageClass === "static")) {
            declared.add(node.mangledName);
        }
    }
    const inner = node.kind === "NamespaceDecl" || node.kind === "CXXRecordDecl" ? scope + node.name + "::" : scope;
    for (const child of node.inner || []) visit(child, inner);
}

for (const file of process.argv.slice(2)) {
    // The dump's objects each start with "{" and end with "}" at the start of a line.
    const text = fs.readFileSync(file, "utf8").trim();
    if (!text) continue;
    for (const decl of JSON.parse("[" + text.replace(/^\}\s*\n\{$/gm, "},{") + "]")) visit(decl, "");
}
for (const name of [...declared].filter((name) => !defined.has(name)).sort()) console.log(name);
for (const name of [...undefinedTemplates].filter((name) => !definedTemplates.has(name)).sort()) {
    console.log(`undefined template ${name}`);
}
