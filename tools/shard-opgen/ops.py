"""Writes the C++ of one op: its declarations for the header part of its op
file and its definitions for the source part."""

from checks import HAND_WRITTEN_HOOKS
from cpp import any_failed, bracketed, comment, declaration, string
from model import LEGACY_SEGMENT_SIZES, SEGMENT_SIZES, Param, substitute

DIAGNOSTIC_CALLBACK = "function_ref<InFlightDiagnostic()> emitError"


class OpEmitter:
    def __init__(self, op):
        self.op = op
        self.cls = op.cls
        self.base = f"{op.cls}GenericAdaptorBase"
        self.adaptor = f"{op.cls}Adaptor"

    # ----------------------------------------------------------------------
    # Shared pieces
    # ----------------------------------------------------------------------

    def value_getter(self, attr, handle):
        """The body of the value getter of `attr` reading `handle`; a
        defaulted attribute that is absent reads as its default, and a
        required one that is absent (an op not yet verified) as the empty
        value of its type rather than through a null handle."""
        value = substitute(attr.kind.get_value, attr=handle)
        if attr.optional_value:
            return [f"if (!{handle})", "  return std::nullopt;",
                    f"return {value};"]
        if attr.defaulted:
            return [f"if (!{handle})", f"  return {attr.default};",
                    f"return {value};"]
        if attr.kind.flag:
            return [f"return {value};"]
        return [f"if (!{handle})", "  return {};", f"return {value};"]

    def inline(self, w, head, body):
        """An inline member function, on one line when it fits."""
        one_line = f"{head} {{ {body[0]} }}"
        if len(body) == 1 and w.column + len(one_line) <= 80:
            w(one_line)
            return
        w(declaration(f"{head} {{", w.column))
        with w.indented():
            for line in body:
                w(line)
        w("}")

    def define(self, w, head, params, body, qualifiers=""):
        """An out-of-line function definition followed by a blank line."""
        w(bracketed(head, params, f"{qualifiers} {{"))
        with w.indented():
            for line in body:
                w(line)
        w("}")
        w()

    def define_constructor(self, w, head, params, initializers):
        w(bracketed(head, params, ""))
        w("    : " + ",\n      ".join(initializers) + " {}")
        w()

    def group_lookup(self, count):
        """The body of getPKVOperandIndexAndLength for an op without stored
        group sizes, with `count` operands."""
        groups = self.op.operands
        position = self.op.variadic_operands[0].group
        singles = len(groups) - 1
        if not singles:
            return [f"return {{0, {count}}};"]
        body = [f"// Group {position} takes the operands that the "
                f"{singles} single {'ones leave' if singles > 1 else 'one leaves'}.",
                f"unsigned variadicLength = {count} - {singles};"]
        if position:
            test = "index == 0" if position == 1 else f"index < {position}"
            body += [f"if ({test})", "  return {index, 1};"]
        if position == len(groups) - 1:
            body.append(f"return {{{position}, variadicLength}};")
        else:
            body += [f"if (index == {position})",
                     f"  return {{{position}, variadicLength}};",
                     "return {index + variadicLength - 1, 1};"]
        return body

    # ----------------------------------------------------------------------
    # Builders
    # ----------------------------------------------------------------------

    def forms(self):
        """The generated `build` overloads as (style, results) pairs: style
        "typed", "value", "generic" or "record"; results "each" (one type
        per result), "infer" or "list" (a TypeRange)."""
        op = self.op
        results = (["each"] if op.fixed_results else []) + \
            (["infer"] if op.infers else []) + ["list"]
        forms = [("typed", r) for r in results]
        if op.has_value_forms:
            forms += [("value", r) for r in results]
        forms += [("generic", "list")] + \
            ([("generic", "infer")] if op.infers else []) + \
            [("record", "list")] + \
            ([("record", "infer")] if op.infers else [])
        return forms

    def form_params(self, form):
        style, results = form
        op = self.op
        if results == "each":
            params = [Param("Type", r.param) for r in op.results]
        elif results == "list":
            params = [Param("TypeRange", "resultTypes")]
        else:
            params = []
        if style in ("generic", "record"):
            params.append(Param("ValueRange", "operands"))
            if style == "record":
                params.append(Param("const Properties&", "properties"))
            params.append(Param("ArrayRef<NamedAttribute>", "attributes"))
            return params
        for arg in op.args:
            if not arg.is_attr:
                params.append(Param("ValueRange" if arg.variadic else "Value",
                                    arg.param))
            elif style == "value" and arg.value_param_type():
                params.append(Param(arg.value_param_type(), arg.param))
            else:
                params.append(Param(arg.kind.cls, arg.param))
        return params

    def builders(self):
        """(parameters, form) of every `build`, the hand-written ones (form
        None) first."""
        return [(params, None) for params in self.op.builders] + [
            (self.form_params(form), form) for form in self.forms()]

    def inference(self, can_fail):
        """Adds the inferred result types to the state; with `can_fail`, a
        failure stops the program."""
        call = f"inferResultTypes<{self.cls}>(state)"
        if can_fail:
            return [f"if (failed({call}))",
                    '  reportFatalError("Failed to infer result type(s).");']
        reason = "when the operands are given" if self.op.inference_can_fail \
            else "for this op"
        return [f"// Inference cannot fail {reason}.", f"(void){call};"]

    def delegate(self, params, replace=None):
        """A call of the `build` overload taking `params`, passing each
        parameter on unless `replace` gives another argument for it."""
        replace = replace or {}
        args = ["builder", "state"] + [replace.get(p.name, p.name)
                                       for p in params]
        return bracketed("build", args, ";", 2).split("\n")

    def typed_list_body(self):
        """The typed form with a type list, in which the other typed and
        value forms end: operands, group sizes, attributes, types."""
        op = self.op
        body = []
        for operand in op.operands:
            add = "addOperands" if operand.variadic else "addOperand"
            body.append(f"state.{add}({operand.param});")
        stores = [(None if a.required else a.param, a.name, a.param)
                  for a in op.attrs]
        bound = op.has_segments or any(c is None for c, _, _ in stores)
        if bound:
            body.append(
                "Properties& properties = state.getOrAddProperties<Properties>();")
        if op.has_segments:
            sizes = [f"static_cast<int32_t>({o.param}.size())" if o.variadic
                     else "1" for o in op.operands]
            body += bracketed(f"properties.{SEGMENT_SIZES} = ", sizes, ";", 2,
                              brackets="{}").split("\n")
        record = "properties" if bound else \
            "state.getOrAddProperties<Properties>()"
        for condition, field, value in stores:
            store = f"{record}.{field} = {value};"
            if condition is None:
                body.append(store)
            else:
                body += [f"if ({condition})", f"  {store}"]
        body.append("state.addTypes(resultTypes);")
        return body

    def form_body(self, form, params):
        """The body of a generated builder and whether it uses the
        builder."""
        style, results = form
        op = self.op
        if style == "value":
            # Build each attribute from its value, then take the typed form.
            replace = {}
            for attr in op.attrs:
                if not attr.value_param_type():
                    continue
                made = attr.make("builder.getContext()", attr.param)
                if attr.kind.flag:
                    made = f"{attr.param} ? {made} : {attr.kind.cls}()"
                replace[attr.param] = made
            return self.delegate(params, replace), True
        if results == "list":
            if style == "typed":
                return self.typed_list_body(), False
            if style == "generic":
                return self.generic_body(), False
            return self.record_body(), False
        if results == "each":
            types = [r.param for r in op.results]
            if len(types) > 1:
                body = [f"Type resultTypes[] = {{{', '.join(types)}}};"]
                typelist = "TypeRange(resultTypes)"
            else:
                body = []
                typelist = f"TypeRange({types[0]})" if types else "TypeRange()"
            return body + self.delegate(
                [Param("TypeRange", typelist)] + params[len(types):]), True
        # Inferred results: the form with a type list, given none, then the
        # inferred types.
        can_fail = op.inference_can_fail and style != "typed"
        return (self.delegate([Param("TypeRange", "TypeRange()")] + params) +
                self.inference(can_fail)), True

    def generic_body(self):
        op = self.op
        body = ["state.addOperands(operands);",
                "state.addAttributes(attributes);"]
        if op.has_properties:
            body += [
                "if (!attributes.empty()) {",
                "  Properties& properties = state.getOrAddProperties<Properties>();",
                "  DictionaryAttr dict = "
                "state.attributes.getDictionary(state.getContext());",
                "  auto emitNoDiagnostic = [] { return InFlightDiagnostic(); };",
                "  if (failed(setPropertiesFromAttr(properties, dict, "
                "emitNoDiagnostic)))",
                '    reportFatalError("Property conversion failed.");',
                "}"]
        return body + ["state.addTypes(resultTypes);"]

    def record_body(self):
        body = ["state.addOperands(operands);"]
        if self.op.has_properties:
            body.append(
                "state.useProperties(const_cast<Properties&>(properties));")
        return body + ["state.addAttributes(attributes);",
                       "state.addTypes(resultTypes);"]

    def define_builders(self, w):
        op = self.op
        for params, form in self.builders():
            if form is None:
                continue
            body, uses_builder = self.form_body(form, params)
            decls = ["OpBuilder& builder" if uses_builder else "OpBuilder&",
                     "OperationState& state"]
            for p in params:
                unused = p.name == "properties" and not op.has_properties \
                    and form[1] == "list"
                decls.append(p.type if unused else p.decl())
            self.define(w, f"void {self.cls}::build", decls, body)
        for params, _ in self.builders():
            names = [p.name for p in params]
            decls = [p.decl() for p in params]
            self.define(
                w, f"{self.cls} {self.cls}::create",
                ["OpBuilder& builder", "Location location"] + decls,
                ["OperationState state(location, getOperationName());"] +
                bracketed("build", ["builder", "state"] + names, ";",
                          2).split("\n") +
                [f"return dyn_cast<{self.cls}>(builder.create(state));"])
            self.define(
                w, f"{self.cls} {self.cls}::create",
                ["ImplicitLocOpBuilder& builder"] + decls,
                bracketed("return create",
                          ["static_cast<OpBuilder&>(builder)",
                           "builder.getLoc()"] + names, ";", 2).split("\n"))

    # ----------------------------------------------------------------------
    # Declarations
    # ----------------------------------------------------------------------

    def declare(self, w):
        w("namespace detail {")
        self.declare_adaptor_base(w)
        w("} // namespace detail")
        w()
        self.declare_adaptor(w)
        w()
        self.declare_op(w)

    def declare_properties(self, w):
        op = self.op
        comment(w, f"The inherent attributes of `{op.name}`: one handle per "
                "attribute, null when the attribute is absent, in byte-wise "
                "order of their names.")
        w("struct Properties {")
        with w.indented():
            fields = []
            for attr in op.record:
                w(f"{attr.kind.cls} {attr.name};")
                fields.append(attr.name)
            if op.has_segments:
                count = len(op.operands)
                comment(w, f"The sizes of the {count} operand groups, in "
                        "declared order.")
                w(f"std::array<int32_t, {count}> {SEGMENT_SIZES} = {{}};")
                fields.append(SEGMENT_SIZES)
            w()
            w("bool operator==(const Properties& other) const {")
            tests = [f"{f} == other.{f}" for f in fields]
            line = "  return " + " && ".join(tests) + ";"
            if w.column + len(line) > 80:
                line = "  return " + " &&\n         ".join(tests) + ";"
            w(line)
            w("}")
            w("bool operator!=(const Properties& other) const {")
            w("  return !(*this == other);")
            w("}")
        w("};")

    def declare_adaptor_base(self, w):
        op = self.op
        comment(w, f"The parts of `{op.name}` that need no operation: its "
                "discardable attributes, "
                + ("its properties record " if op.has_properties else "")
                + "and its regions.")
        w(f"class {self.base} {{")
        w("public:")
        with w.indented():
            if op.has_properties:
                self.declare_properties(w)
                w()
                w(bracketed(self.base, ["DictionaryAttr attributes",
                                        "const Properties& properties",
                                        "RegionRange regions = {}"], ";",
                            w.column))
            else:
                w(bracketed(f"explicit {self.base}",
                            ["DictionaryAttr attributes",
                             "RegionRange regions = {}"], ";", w.column))
            w(f"explicit {self.base}(Operation* op);")
            w()
            w("DictionaryAttr getAttributes() const { return attributes; }")
            if op.has_properties:
                w("const Properties& getProperties() const { return properties; }")
            w("const RegionRange& getRegions() const { return regions; }")
            if op.variadic_operands:
                w()
                comment(w, "The start and length of operand group `index` "
                        "among `operandCount` operands.")
                w(declaration("std::pair<unsigned, unsigned> "
                              "getPKVOperandIndexAndLength(unsigned index, "
                              "unsigned operandCount) const;", w.column))
            if op.has_properties:
                w()
                for attr in op.attrs:
                    handle = f"properties.{attr.name}"
                    if attr.defaulted or attr.kind.flag:
                        self.inline(w, f"{attr.kind.cls} get{attr.camel}Attr() "
                                    "const", [f"return {handle};"])
                    if attr.kind.value_type:
                        self.inline(w, f"{attr.getter_type()} get{attr.camel}() "
                                    "const", self.value_getter(attr, handle))
                    else:
                        self.inline(w, f"{attr.kind.cls} get{attr.camel}() "
                                    "const", [f"return {handle};"])
        w()
        w("protected:")
        with w.indented():
            w("DictionaryAttr attributes;")
            if op.has_properties:
                w("Properties properties;")
            w("RegionRange regions;")
        w("};")

    def declare_adaptor(self, w):
        op = self.op
        comment(w, f"Typed access to the operands and attributes of "
                f"`{op.name}` without the operation, for example while its "
                "operands are being rewritten.")
        w(f"class {self.adaptor} : public detail::{self.base} {{")
        w("public:")
        with w.indented():
            params = ["ValueRange operands", "DictionaryAttr attributes"]
            if op.has_properties:
                params.append("const Properties& properties")
            params.append("RegionRange regions = {}")
            w(bracketed(self.adaptor, params, ";", w.column))
            w(f"explicit {self.adaptor}({self.cls} op);")
            w()
            w("ValueRange getOperands() const { return operands; }")
            if op.variadic_operands:
                self.inline(w, "ValueRange getPKVOperands(unsigned index) const",
                            ["auto [start, length] =",
                             "    getPKVOperandIndexAndLength(index, "
                             "operands.size());",
                             "// Sizes that do not fit the operands (not yet "
                             "verified) give",
                             "// only the operands that exist.",
                             "size_t first = std::min<size_t>(start, "
                             "operands.size());",
                             "return operands.slice(first, std::min<size_t>("
                             "length, operands.size() - first));"])
            self.operand_getters(
                w, "ValueRange", " const",
                lambda index: [f"return operands.size() > {index} ? "
                               f"operands[{index}] : Value();"],
                lambda group: [f"ValueRange group = getPKVOperands({group});",
                               "return group.size() == 1 ? group[0] : "
                               "Value();"])
            w()
            comment(w, "Checks that the required attributes are present and "
                    "that integer attributes have their integer type; reports "
                    "at `loc`.")
            w("LogicalResult verify(Location loc);")
        w()
        w("private:")
        with w.indented():
            w("ValueRange operands;")
        w("};")

    def declare_op(self, w):
        op = self.op
        comment(w, f"`{op.name}`: {op.summary[0].lower()}{op.summary[1:]}")
        w(f"class {self.cls}")
        w(bracketed("    : public Op", [self.cls] + [t.cpp for t in op.traits],
                    " {", 0, brackets="<>"))
        w("public:")
        with w.indented():
            w("using Op::Op;")
            w(f"using Adaptor = {self.adaptor};")
            if op.has_properties:
                w(f"using Properties = detail::{self.base}::Properties;")
            else:
                w("using Properties = EmptyProperties;")
            w()
            self.inline(w, "static constexpr StringRef getOperationName()",
                        [f"return {string(op.name)};"])
            if op.has_properties:
                comment(w, "The names of the properties record's fields, in "
                        "record order.")
                w("static ArrayRef<StringRef> getAttributeNames();")
                # Always inline: a few loads, cheaper in place than a call.
                self.inline(w, "[[gnu::always_inline]] Properties& getProperties()",
                            ["return getOperation()->getProperties<Properties>();"])
            self.declare_values(w)
            if op.has_properties:
                self.declare_attrs(w)
            self.declare_builders(w)
            if op.has_properties:
                self.declare_property_hooks(w)
            self.declare_verification(w)
        w("};")

    def operand_getters(self, w, range_type, qualifier, fixed, grouped):
        """One getter per operand group: a range for a variadic group, else
        the value, read by `fixed(index)` where no variadic group comes
        before it and by `grouped(group)` where one does."""
        for operand in self.op.operands:
            index = self.op.operand_index(operand)
            if operand.variadic:
                self.inline(w, f"{range_type} get{operand.camel}(){qualifier}",
                            [f"return getPKVOperands({operand.group});"])
            elif index is not None:
                # Always inline, as the properties: read in every check of
                # the op, each a load or two in place.
                self.inline(w, f"[[gnu::always_inline]] Value "
                            f"get{operand.camel}(){qualifier}", fixed(index))
            else:
                self.inline(w, f"Value get{operand.camel}(){qualifier}",
                            grouped(operand.group))

    def declare_values(self, w):
        op = self.op
        w()
        comment(w, 'Operands and results.', marker="//")
        if op.variadic_operands:
            comment(w, "The start and length of operand group `index`.")
            w("std::pair<unsigned, unsigned> "
              "getPKVOperandIndexAndLength(unsigned index);")
            self.inline(w, "OperandRange getPKVOperands(unsigned index)",
                        ["auto [start, length] = "
                         "getPKVOperandIndexAndLength(index);",
                         "// Sizes that do not fit the operands (not yet "
                         "verified) give",
                         "// only the operands that exist.",
                         "OperandRange all = getOperation()->getOperands();",
                         "size_t first = std::min<size_t>(start, all.size());",
                         "return all.slice(first, std::min<size_t>(length, "
                         "all.size() - first));"])
        self.operand_getters(
            w, "OperandRange", "",
            lambda index: [f"return getOperation()->getNumOperands() > "
                           f"{index} ? getOperation()->getOperand({index})"
                           " : Value();"],
            lambda group: [f"auto group = getPKVOperands({group});",
                           "return group.size() == 1 ? Value(group[0]) : "
                           "Value();"])
        for operand in op.variadic_operands:
            w(f"MutableOperandRange get{operand.camel}Mutable();")
        if not op.fixed_results:
            comment(w, "The start and length of the result group `index`.")
            w("std::pair<unsigned, unsigned> "
              "getPKVResultIndexAndLength(unsigned index);")
        for i, result in enumerate(op.results):
            if result.variadic:
                self.inline(w, f"ResultRange get{result.camel}()",
                            ["return getOperation()->getResults();"])
            elif not (result.name == "result" and op.has_trait("OneResult")):
                # A single result called `result` has the trait's accessor.
                self.inline(w, f"OpResult get{result.camel}()",
                            [f"return getOperation()->getResult({i});"])

    def declare_attrs(self, w):
        op = self.op
        w()
        comment(w, 'Inherent attributes: the handles, and their values.', marker="//")
        for attr in op.attrs:
            handle = f"getProperties().{attr.name}"
            self.inline(w, f"{attr.kind.cls} get{attr.camel}Attr()",
                        [f"return {handle};"])
            if attr.kind.value_type:
                self.inline(w, f"[[gnu::always_inline]] {attr.getter_type()} "
                            f"get{attr.camel}()",
                            self.value_getter(attr, handle))
            else:
                self.inline(w, f"{attr.kind.cls} get{attr.camel}()",
                            [f"return {handle};"])
        for attr in op.attrs:
            self.inline(w, f"void set{attr.camel}Attr({attr.kind.cls} attr)",
                        [f"getProperties().{attr.name} = attr;"])
            if attr.kind.value_type:
                w(f"void set{attr.camel}({attr.getter_type()} value);")

    def declare_builders(self, w):
        w()
        comment(w, 'Builders, each with two `create` companions.', marker="//")
        for params, _ in self.builders():
            w(bracketed("static void build",
                        ["OpBuilder& builder", "OperationState& state"] +
                        [p.decl() for p in params], ";", w.column))
        for params, _ in self.builders():
            decls = [p.decl() for p in params]
            w(bracketed(f"static {self.cls} create",
                        ["OpBuilder& builder", "Location location"] + decls,
                        ";", w.column))
            w(bracketed(f"static {self.cls} create",
                        ["ImplicitLocOpBuilder& builder"] + decls, ";",
                        w.column))

    def declare_property_hooks(self, w):
        op = self.op
        w()
        comment(w, 'The properties record: conversions, hooks and bytecode.', marker="//")
        decls = [
            f"static LogicalResult setPropertiesFromAttr(Properties& "
            f"properties, Attribute attr, {DIAGNOSTIC_CALLBACK});",
            "static Attribute getPropertiesAsAttr(ZelkorContext* context, "
            "const Properties& properties);",
            "static hash_code computePropertiesHash(const Properties& "
            "properties);",
            "static std::optional<Attribute> getInherentAttr(ZelkorContext* "
            "context, const Properties& properties, StringRef name);",
            "static void setInherentAttr(Properties& properties, StringRef "
            "name, Attribute value);",
            "static void populateInherentAttrs(ZelkorContext* context, const "
            "Properties& properties, NamedAttrList& attrs);",
            f"static LogicalResult verifyInherentAttrs(OperationName opName, "
            f"NamedAttrList& attrs, {DIAGNOSTIC_CALLBACK});"]
        if op.defaulted:
            decls.append("static void populateDefaultProperties(OperationName "
                         "opName, Properties& properties);")
        decls += ["static LogicalResult readProperties(DialectBytecodeReader& "
                  "reader, OperationState& state);",
                  "void writeProperties(DialectBytecodeWriter& writer);"]
        for decl in decls:
            w(declaration(decl, w.column))

    def declare_verification(self, w):
        op = self.op
        w()
        comment(w, 'Verification and interface hooks.', marker="//")
        w("LogicalResult verifyInvariantsImpl();")
        if "verify" in op.hooks:
            self.inline(w, "LogicalResult verifyInvariants()",
                        ["if (failed(verifyInvariantsImpl()))",
                         "  return failure();", "return verify();"])
        else:
            self.inline(w, "LogicalResult verifyInvariants()",
                        ["return verifyInvariantsImpl();"])
        generated = op.generated_hooks
        if "getAsmResultNames" in generated:
            w("void getAsmResultNames(OpAsmSetValueNameFn setNameFn);")
        if "getDpsInitsMutable" in generated:
            init = next(o for o in op.operands if o.name == op.dps_inits)
            self.inline(w, "MutableOperandRange getDpsInitsMutable()",
                        [f"return MutableOperandRange(getOperation(), "
                         f"{op.operand_index(init)}, 1);"])
        if "getCanonicalizationPatterns" in generated:
            w(declaration(HAND_WRITTEN_HOOKS["getCanonicalizationPatterns"],
                          w.column))
        if "getEffects" in generated:
            comment(w, "The op reads and writes no memory.", marker="//")
            w("void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>&) "
              "{}")
        if op.hooks:
            w()
            comment(w, "Written by hand in lib/shard.", marker="//")
            for hook in op.hooks:
                w(declaration(HAND_WRITTEN_HOOKS[hook], w.column))

    # ----------------------------------------------------------------------
    # Definitions
    # ----------------------------------------------------------------------

    def define_all(self, w):
        op = self.op
        w(f"//===-- {self.cls} {'-' * (66 - len(self.cls))}===//")
        w()
        self.define_adaptors(w)
        if op.has_properties:
            names = [string(a.name) for a in op.record]
            if op.has_segments:
                names.append(string(SEGMENT_SIZES))
            self.define(w, f"ArrayRef<StringRef> {self.cls}::getAttributeNames",
                        [], bracketed("static constexpr StringRef names[] = ",
                                      names, ";", 2, brackets="{}").split("\n")
                        + ["return names;"])
        self.define_groups(w)
        if op.has_properties:
            self.define_setters(w)
        self.define_builders(w)
        if op.has_properties:
            self.define_property_hooks(w)
            self.define_bytecode(w)
        self.define_verifier(w)
        if "getAsmResultNames" in op.generated_hooks:
            self.define_result_names(w)
        if op.patterns:
            self.define(w, f"void {self.cls}::getCanonicalizationPatterns",
                        ["RewritePatternSet& results", "ZelkorContext* context"],
                        [f"results.add<{p}<{self.cls}>>(context);"
                         for p in op.patterns])

    def define_adaptors(self, w):
        op = self.op
        base = f"detail::{self.base}::{self.base}"
        if op.has_properties:
            self.define_constructor(
                w, base, ["DictionaryAttr attributes",
                          "const Properties& properties",
                          "RegionRange regions"],
                ["attributes(attributes)", "properties(properties)",
                 "regions(std::move(regions))"])
            self.define_constructor(
                w, base, ["Operation* op"],
                ["attributes(op->getDiscardableAttrDictionary())",
                 "properties(op->getProperties<Properties>())",
                 "regions(op->getRegions())"])
        else:
            self.define_constructor(
                w, base, ["DictionaryAttr attributes", "RegionRange regions"],
                ["attributes(attributes)", "regions(std::move(regions))"])
            self.define_constructor(
                w, base, ["Operation* op"],
                ["attributes(op->getDiscardableAttrDictionary())",
                 "regions(op->getRegions())"])
        if op.variadic_operands:
            head = (f"std::pair<unsigned, unsigned>\ndetail::{self.base}::"
                    "getPKVOperandIndexAndLength")
            if op.has_segments:
                self.define(w, head, ["unsigned index", "unsigned"],
                            [f"return getOperandGroup(properties.{SEGMENT_SIZES}"
                             ", index);"], " const")
            else:
                single_group = len(op.operands) == 1
                self.define(w, head, ["unsigned" if single_group else
                                      "unsigned index", "unsigned operandCount"],
                            self.group_lookup("operandCount"), " const")
        params = ["ValueRange operands", "DictionaryAttr attributes"]
        args = ["attributes"]
        if op.has_properties:
            params.append("const Properties& properties")
            args.append("properties")
        params.append("RegionRange regions")
        args.append("std::move(regions)")
        self.define_constructor(
            w, f"{self.adaptor}::{self.adaptor}", params,
            [bracketed(self.base, args, "", 6), "operands(operands)"])
        self.define_constructor(
            w, f"{self.adaptor}::{self.adaptor}", [f"{self.cls} op"],
            [f"{self.base}(op)", "operands(op->getOperands())"])
        self.define_adaptor_verify(w)

    def define_adaptor_verify(self, w):
        op = self.op
        body = []
        for attr in op.record:
            if attr.required:
                message = f"'{op.name}' op requires attribute '{attr.name}'"
                body += [f"if (!properties.{attr.name})",
                         f"  return emitError(loc, {string(message)});"]
        for attr in op.attrs:
            if not attr.kind.type_check:
                continue
            handle = f"properties.{attr.name}"
            test = "!" + substitute(attr.kind.type_check, attr=handle)
            if not attr.required:
                test = f"{handle} && {test}"
            message = (f"'{op.name}' op attribute '{attr.name}' failed to "
                       f"satisfy constraint: {attr.kind.constraint.summary}")
            body += [f"if ({test})",
                     f"  return emitError(loc, {string(message)});"]
        self.define(w, f"LogicalResult {self.adaptor}::verify",
                    ["Location loc" if body else "Location"],
                    body + ["return success();"])

    def define_groups(self, w):
        op = self.op
        if op.variadic_operands:
            head = (f"std::pair<unsigned, unsigned>\n{self.cls}::"
                    "getPKVOperandIndexAndLength")
            if op.has_segments:
                body = [f"return getOperandGroup(getProperties()."
                        f"{SEGMENT_SIZES}, index);"]
            else:
                body = ["unsigned operandCount = "
                        "getOperation()->getNumOperands();"] + \
                    self.group_lookup("operandCount")
            single_group = len(op.operands) == 1 and not op.has_segments
            self.define(w, head, ["unsigned" if single_group
                                  else "unsigned index"], body)
        for operand in op.variadic_operands:
            body = [f"auto [start, length] = getPKVOperandIndexAndLength("
                    f"{operand.group});"]
            if op.has_segments:
                body += [
                    "MutableOperandRange::OperandSegment segment{",
                    f"    {operand.group}, getOperandSegmentSizeAttr(),",
                    f"    SmallVector<int32_t, 4>(getProperties()."
                    f"{SEGMENT_SIZES})}};",
                    "return MutableOperandRange(getOperation(), start, length, "
                    "segment);"]
            else:
                body.append("return MutableOperandRange(getOperation(), start, "
                            "length);")
            self.define(w, f"MutableOperandRange {self.cls}::get"
                        f"{operand.camel}Mutable", [], body)
        if not op.fixed_results:
            self.define(w, f"std::pair<unsigned, unsigned>\n{self.cls}::"
                        "getPKVResultIndexAndLength", ["unsigned"],
                        ["// The one result group holds every result.",
                         "return {0, getOperation()->getNumResults()};"])

    def define_setters(self, w):
        for attr in self.op.attrs:
            if not attr.kind.value_type:
                continue
            field = f"getProperties().{attr.name}"
            if attr.kind.flag or attr.optional_value:
                value = "*value" if attr.optional_value else None
                body = ["if (value)",
                        f"  {field} = {attr.make('getContext()', value or '')};",
                        "else",
                        f"  {field} = {attr.kind.cls}();"]
            else:
                body = [f"{field} = {attr.make('getContext()', 'value')};"]
            self.define(w, f"void {self.cls}::set{attr.camel}",
                        [f"{attr.getter_type()} value"], body)

    def define_property_hooks(self, w):
        op = self.op
        record = op.record
        callback = DIAGNOSTIC_CALLBACK

        body = ["auto dict = dyn_cast<DictionaryAttr>(attr);",
                "if (!dict)",
                '  return emitError() << "expected DictionaryAttr to set '
                'properties";']
        body += any_failed(
            [f"failed(convertProperty(dict, {string(a.name)}, properties."
             f"{a.name}, emitError))" for a in record])
        if op.has_segments:
            body += [
                f"Attribute sizes = dict.get({string(SEGMENT_SIZES)});",
                "if (!sizes)",
                f"  sizes = dict.get({string(LEGACY_SEGMENT_SIZES)});",
                "if (!sizes)",
                "  return success();",
                "auto emitSizesError = [&] {",
                f'  return emitError() << "for `{SEGMENT_SIZES}`: ";',
                "};",
                "return convertFromAttribute(",
                f"    MutableArrayRef<int32_t>(properties.{SEGMENT_SIZES}), "
                "sizes, emitSizesError);"]
        else:
            body.append("return success();")
        self.define(w, f"LogicalResult {self.cls}::setPropertiesFromAttr",
                    ["Properties& properties", "Attribute attr", callback],
                    body)

        body = ["NamedAttrList attrs;",
                "populateInherentAttrs(context, properties, attrs);"]
        if not op.has_segments:
            body += ["if (attrs.empty())", "  return {};"]
        body.append("return attrs.getDictionary(context);")
        self.define(w, f"Attribute {self.cls}::getPropertiesAsAttr",
                    ["ZelkorContext* context", "const Properties& properties"],
                    body)

        parts = [f"properties.{a.name}" for a in record]
        if op.has_segments:
            parts.append(f"hash_combine_range<int32_t>(properties."
                         f"{SEGMENT_SIZES})")
        self.define(w, f"hash_code {self.cls}::computePropertiesHash",
                    ["const Properties& properties"],
                    bracketed("return hash_combine", parts, ";",
                              2).split("\n"))

        sizes_names = [f"name == {string(SEGMENT_SIZES)} ||",
                       f"name == {string(LEGACY_SEGMENT_SIZES)}"]
        body = []
        for attr in record:
            body += [f"if (name == {string(attr.name)})",
                     f"  return properties.{attr.name};"]
        if op.has_segments:
            body += [f"if ({sizes_names[0]}", f"    {sizes_names[1]})",
                     f"  return DenseI32ArrayAttr::get(context, properties."
                     f"{SEGMENT_SIZES});"]
        body.append("return std::nullopt;")
        context = "ZelkorContext* context" if op.has_segments else \
            "ZelkorContext*"
        self.define(w, f"std::optional<Attribute> {self.cls}::getInherentAttr",
                    [context, "const Properties& properties", "StringRef name"],
                    body)

        body = []
        for i, attr in enumerate(record):
            body += [f"{'if' if i == 0 else 'else if'} (name == "
                     f"{string(attr.name)})",
                     f"  properties.{attr.name} = dyn_cast_or_null<"
                     f"{attr.kind.cls}>(value);"]
        if op.has_segments:
            body += [f"else if ({sizes_names[0]}",
                     f"         {sizes_names[1]})",
                     f"  setOperandGroupSizes(properties.{SEGMENT_SIZES}, "
                     "value);"]
        self.define(w, f"void {self.cls}::setInherentAttr",
                    ["Properties& properties", "StringRef name",
                     "Attribute value"], body)

        body = []
        for attr in record:
            body += [f"if (properties.{attr.name})",
                     f"  attrs.append({string(attr.name)}, properties."
                     f"{attr.name});"]
        if op.has_segments:
            body += [f"attrs.append({string(SEGMENT_SIZES)},",
                     f"             DenseI32ArrayAttr::get(context, "
                     f"properties.{SEGMENT_SIZES}));"]
        self.define(w, f"void {self.cls}::populateInherentAttrs",
                    [context, "const Properties& properties",
                     "NamedAttrList& attrs"], body)

        # Most op forms carry no attribute dictionary: nothing to check then,
        # and no entry to look up by name.
        body = ["if (attrs.empty())", "  return success();",
                "ArrayRef<StringAttr> names = opName.getAttributeNames();"]
        body += any_failed(
            [f"failed({a.kind.constraint.function}(\n"
             f"    attrs.get(names[{i}].getValue()), {string(a.name)}, "
             "emitError))" for i, a in enumerate(record)])
        body.append("return success();")
        self.define(w, f"LogicalResult {self.cls}::verifyInherentAttrs",
                    ["OperationName opName", "NamedAttrList& attrs", callback],
                    body)

        if op.defaulted:
            body = ["ZelkorContext* context = opName.getContext();"]
            for attr in op.defaulted:
                body += [f"if (!properties.{attr.name})",
                         f"  properties.{attr.name} = "
                         f"{attr.make('context', attr.default)};"]
            self.define(w, f"void {self.cls}::populateDefaultProperties",
                        ["OperationName opName", "Properties& properties"],
                        body)

    def bytecode_items(self):
        """The record in bytecode order: attributes, and for ops with group
        sizes "array" (up to version 5, at the place of their name among
        the attribute names) and "sparse" (from version 6, last)."""
        op = self.op
        items = [(a.name, a) for a in op.record]
        if op.has_segments:
            items.append((SEGMENT_SIZES, "array"))
        items.sort(key=lambda item: item[0].encode())
        items = [item for _, item in items]
        if op.has_segments:
            items.append("sparse")
        return items

    def define_bytecode(self, w):
        body = ["Properties& properties = state.getOrAddProperties<Properties>();"]
        reads = []
        for item in self.bytecode_items():
            if not isinstance(item, str):
                read = "readAttribute" if item.required else \
                    "readOptionalAttribute"
                reads.append(f"failed(reader.{read}(properties.{item.name}))")
                continue
            body += any_failed(reads)
            reads = []
            if item == "array":
                body += ["if (reader.getBytecodeVersion() < "
                         "kSparseSegmentSizesVersion &&",
                         f"    failed(readOperandGroupSizes(reader, properties."
                         f"{SEGMENT_SIZES})))",
                         "  return failure();"]
            else:
                body += ["if (reader.getBytecodeVersion() >= "
                         "kSparseSegmentSizesVersion &&",
                         "    failed(reader.readSparseArray(",
                         f"        MutableArrayRef<int32_t>(properties."
                         f"{SEGMENT_SIZES}))))",
                         "  return failure();"]
        body += any_failed(reads)
        body.append("return success();")
        self.define(w, f"LogicalResult {self.cls}::readProperties",
                    ["DialectBytecodeReader& reader", "OperationState& state"],
                    body)

        body = ["Properties& properties = getProperties();"]
        for item in self.bytecode_items():
            if not isinstance(item, str):
                write = "writeAttribute" if item.required else \
                    "writeOptionalAttribute"
                body.append(f"writer.{write}(properties.{item.name});")
            elif item == "array":
                body += ["if (writer.getBytecodeVersion() < "
                         "kSparseSegmentSizesVersion)",
                         "  writer.writeAttribute(",
                         f"      DenseI32ArrayAttr::get(getContext(), "
                         f"properties.{SEGMENT_SIZES}));"]
            else:
                body += ["if (writer.getBytecodeVersion() >= "
                         "kSparseSegmentSizesVersion)",
                         f"  writer.writeSparseArray(ArrayRef<int32_t>("
                         f"properties.{SEGMENT_SIZES}));"]
        self.define(w, f"void {self.cls}::writeProperties",
                    ["DialectBytecodeWriter& writer"], body)

    def type_checks(self, kind, values):
        """The checks of the operand or result types, with one running index
        across the groups."""
        body, pending = [], []
        running, index = False, 0
        for value, fixed in values:
            function = value.constraint.function
            if value.variadic or fixed is None:
                # A single operand after a variadic group is checked as the
                # group it is, whatever the stored group sizes say.
                group = f"get{value.camel}()" if value.variadic else \
                    f"getPKVOperands({value.group})"
                body += any_failed(pending)
                pending = []
                if not running:
                    body.append(f"unsigned {kind}Index = {index};")
                    running = True
                body += [f"for (Value value : {group})",
                         f"  if (failed({function}(",
                         f'          *this, value.getType(), "{kind}", '
                         f"{kind}Index++)))",
                         "    return failure();"]
                continue
            number = str(index)
            pending.append(f"failed({function}(\n"
                           f"    *this, get{value.camel}().getType(), "
                           f'"{kind}", {number}))')
            index += 1
        return body + any_failed(pending)

    def define_verifier(self, w):
        op = self.op
        body = []
        # A field passes the checks that its class implies.
        required = [a for a in op.record if a.required]
        checked = [a for a in op.attrs if not a.kind.field_passes_check]
        if required or checked:
            body.append("Properties& properties = getProperties();")
            for attr in required:
                message = f"requires attribute '{attr.name}'"
                body += [f"if (!properties.{attr.name})",
                         f"  return emitOpError({string(message)});"]
            body += any_failed(
                [f"failed({a.kind.constraint.function}(\n"
                 f"    *this, properties.{a.name}, {string(a.name)}))"
                 for a in checked])
        body += self.type_checks("operand", [
            (o, op.operand_index(o)) for o in op.operands])
        body += self.type_checks("result", [
            (r, None if r.variadic else i) for i, r in enumerate(op.results)])
        for relation in op.relations:
            accessors = {str(i): f"get{op.single_value(v).camel}()"
                         for i, v in enumerate(relation.values)}
            predicate = substitute(relation.predicate, **accessors)
            message = "failed to verify that " + relation.text
            body += [f"if (!({predicate}))",
                     f"  return emitOpError({string(message)});"]
        body.append("return success();")
        self.define(w, f"LogicalResult {self.cls}::verifyInvariantsImpl", [],
                    body)

    def define_result_names(self, w):
        op = self.op
        body = []
        for result in op.results:
            hint = op.result_names.get(result.name)
            if hint is None:
                continue
            if result.variadic:
                body += ["// Only the first result is named, and only when "
                         "there is one.",
                         "if (getOperation()->getNumResults() != 0)",
                         f"  setNameFn(getOperation()->getResult(0), "
                         f"{string(hint)});"]
            else:
                body.append(f"setNameFn(get{result.camel}(), {string(hint)});")
        self.define(w, f"void {self.cls}::getAsmResultNames",
                    ["OpAsmSetValueNameFn setNameFn"], body)
