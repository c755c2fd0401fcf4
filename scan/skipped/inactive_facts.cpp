#include "scan/skipped/inactive_facts.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace {

std::string place_key(uint32_t file, uint32_t offset) {
  return std::to_string(file) + ":" + std::to_string(offset);
}

// The same place as one number, for the lookups over all compiled facts.
uint64_t place(uint32_t file, uint32_t offset) {
  return static_cast<uint64_t>(file) << 32 | offset;
}

SourcePos pos_of(uint32_t file, const SkippedPlace& p) {
  SourcePos s;
  s.file = file;
  s.line = p.line;
  s.column = p.column;
  s.offset = p.offset;
  s.valid = true;
  return s;
}

TypeKind type_kind(SkippedTagKind k) {
  return k == SkippedTagKind::struct_tag  ? TypeKind::struct_kind
         : k == SkippedTagKind::union_tag ? TypeKind::union_kind
                                          : TypeKind::enum_kind;
}

// Keys of inactive facts: their place, so that the same text read for
// several units gives one fact.
std::string function_key(uint32_t file, uint32_t offset) {
  return "~skipped|F|" + place_key(file, offset);
}
std::string type_key(uint32_t file, uint32_t offset) {
  return "~skipped|T|" + place_key(file, offset);
}

// A known function or type, compiled or inactive, for looking names up.
struct Candidate {
  const std::string* key;  // in the compiled facts or in the inactive keys, which stay put
  uint32_t file = 0;
  bool defined = false;  // functions: a body; types: a body or a typedef
  bool is_static = false;
  bool inactive = false;
};

// Which of several functions of one name a call in `file` means: a static
// one of that file, else a definition with external linkage (active before
// inactive), else a declaration.
const Candidate* pick_function(const std::vector<Candidate>& all, uint32_t file) {
  const Candidate* best = nullptr;
  int best_rank = 0;
  for (const Candidate& c : all) {
    int rank = c.is_static ? (c.file == file ? 4 : 0)
               : c.defined ? (c.inactive ? 2 : 3)
                           : 1;
    if (rank > best_rank) {
      best = &c;
      best_rank = rank;
    }
  }
  return best;
}

// Which type of one name a use in `file` means: one of that file, then a
// defined one, then an active one.
const Candidate* pick_type(const std::vector<Candidate>& all, uint32_t file) {
  const Candidate* best = nullptr;
  int best_rank = -1;
  for (const Candidate& c : all) {
    int rank = (c.file == file ? 4 : 0) + (c.defined ? 2 : 0) + (c.inactive ? 0 : 1);
    if (rank > best_rank) {
      best = &c;
      best_rank = rank;
    }
  }
  return best;
}

// Tags by kind: struct, union, enum.
size_t tag_index(TypeKind kind) { return static_cast<size_t>(kind); }

// Names and usrs are views of the compiled facts, or of the readings'
// names while they are merged: nothing is copied to be looked up.
class Merger {
 public:
  // Only what the readings will look up is indexed: the names they call or
  // use, the places they define or refer at.
  Merger(const std::vector<TuFacts>& compiled, const std::vector<SkippedReading>& readings,
         const ForEachIndex& for_each) {
    for (const SkippedReading& r : readings) {
      files_.insert(r.file);
      for (const SkippedFunction& f : r.facts.functions) {
        function_names_.insert(f.name);
        definition_places_.insert(place(r.file, f.name_at.offset));
      }
      for (const SkippedBody& b : r.facts.bodies) {
        if (!b.tag.empty()) tag_names_.insert(b.tag);
        type_places_.insert(place(r.file, b.at.offset));
      }
      for (const SkippedTypedef& t : r.facts.typedefs) type_places_.insert(place(r.file, t.at.offset));
      for (const SkippedRef& ref : r.facts.refs) {
        use_places_.insert(place(r.file, ref.at.offset));
        (ref.kind == SkippedRefKind::call ? function_names_ : type_names_).insert(ref.name);
      }
    }
    // The facts that can matter are picked out of each unit on all threads
    // (few do: most names and places are not looked up); the indexes are
    // then built from those in unit order, as from all of them.
    struct Picked {
      std::vector<const FuncFact*> funcs;
      std::vector<const TypeFact*> types;
      std::vector<uint64_t> uses;
    };
    std::vector<Picked> picked(compiled.size());
    auto pick = [&](size_t i) {
      const TuFacts& unit = compiled[i];
      Picked& p = picked[i];
      for (const FuncFact& f : unit.funcs)
        if ((f.defined && (definition_places_.count(place(f.where.file, f.where.offset)) ||
                           files_.count(f.where.file))) ||
            function_names_.count(f.name))
          p.funcs.push_back(&f);
      for (const TypeFact& t : unit.types)
        if ((t.complete && type_places_.count(place(t.declared.file, t.declared.offset))) ||
            (!t.name.empty() && (type_names_.count(t.name) || tag_names_.count(t.name))))
          p.types.push_back(&t);
      auto note = [&](const SourcePos& at) {
        const uint64_t where = place(at.file, at.offset);
        if (use_places_.count(where)) p.uses.push_back(where);
      };
      for (const TypeUse& u : unit.type_uses) note(u.at);
      for (const FuncUse& u : unit.func_uses) note(u.at);
    };
    if (for_each)
      for_each(compiled.size(), pick);
    else
      for (size_t i = 0; i < compiled.size(); ++i) pick(i);
    for (const Picked& p : picked) {
      for (const FuncFact* f : p.funcs) index_function(*f);
      for (const TypeFact* t : p.types) index_type(*t);
      compiled_uses_.insert(p.uses.begin(), p.uses.end());
    }
  }

  InactiveFacts merge(const std::vector<SkippedReading>& readings) {
    // Definitions first, from every reading, so references may name any of them.
    for (const SkippedReading& r : readings) add_definitions(r);
    for (const SkippedReading& r : readings) add_references(r);
    return std::move(out_);
  }

  void add_definitions(const SkippedReading& r) {
    for (const SkippedFunction& f : r.facts.functions) add_function(r.file, f);
    for (const SkippedBody& b : r.facts.bodies) add_body(r.file, b);
    for (const SkippedTypedef& t : r.facts.typedefs) add_typedef(r.file, r.facts, t);
  }

  void add_references(const SkippedReading& r) {
    for (const SkippedRef& ref : r.facts.refs) add_reference(r.file, r.facts, ref);
  }

 private:
  void index_function(const FuncFact& f) {
    if (f.defined) {
      const uint64_t at = place(f.where.file, f.where.offset);
      if (definition_places_.count(at)) compiled_at_.insert(at);
      if (files_.count(f.where.file)) bodies_in_[f.where.file].push_back(&f);
    }
    // A function's usr holds its name: the usrs a skipped function's
    // name can lead to are those of functions of that name.
    if (!function_names_.count(f.name)) return;
    if (f.defined) defined_usrs_.insert(f.usr);
    functions_[f.name].push_back({&f.key, f.where.file, f.defined, f.is_static, false});
    // Only a declaration in the scanned sources: one in a system header
    // is the system's function, which a skipped replacement does not define.
    if (!f.defined && !f.is_static && !f.implicit && f.declared_here)
      declared_usr_[f.name] = f.usr;
  }

  void index_type(const TypeFact& t) {
    if (t.complete) {
      const uint64_t at = place(t.declared.file, t.declared.offset);
      if (type_places_.count(at)) compiled_types_[at] = &t.key;
      // A tag's usr holds its name, as for functions.
      if (t.kind != TypeKind::typedef_kind && tag_names_.count(t.name))
        bodied_usrs_.insert(t.usr);
    }
    if (t.name.empty()) return;
    if (type_names_.count(t.name)) {
      if (t.kind == TypeKind::typedef_kind)
        typedefs_[t.name].push_back({&t.key, t.declared.file, true, false, false});
      else
        tags_[tag_index(t.kind)][t.name].push_back(
            {&t.key, t.declared.file, t.complete, false, false});
    }
    if (!t.complete && t.kind != TypeKind::typedef_kind && tag_names_.count(t.name))
      forward_usr_[tag_index(t.kind)][t.name] = t.usr;
  }

  void add_function(uint32_t file, const SkippedFunction& s) {
    if (!s.closed || compiled_at_.count(place(file, s.name_at.offset))) return;
    std::string key = function_key(file, s.name_at.offset);
    auto [kept, added] = out_.keys.insert(key);
    if (!added) return;
    FuncFact f;
    f.key = key;
    // A function only declared in active code is this one: its declarations
    // and calls then lead here. One also defined there stays apart.
    auto declared = declared_usr_.find(s.name);
    bool takes_usr = !s.is_static && declared != declared_usr_.end() &&
                     !defined_usrs_.count(declared->second);
    f.usr = takes_usr ? std::string(declared->second) : key;
    f.name = s.name;
    f.defined = f.declared_here = true;
    f.is_static = s.is_static;
    f.where = pos_of(file, s.name_at);
    f.start_offset = s.start.offset;
    f.end_offset = s.end.offset;
    f.start_line = s.start.line;
    f.end_line = s.end.line;
    // Nothing written before the name is C's implicit int, as clang spells it.
    f.return_text = s.return_text.empty() ? "int" : s.return_text;
    f.params = s.params;
    functions_[s.name].push_back({&*kept, file, true, f.is_static, true});
    out_.unit.funcs.push_back(std::move(f));
    ++out_.functions;
  }

  // The key a body of a reading has in the merged facts: inactive, or the
  // compiled one at the same place; empty when it was not kept.
  std::string body_key(uint32_t file, const SkippedFacts& facts, int index) const {
    if (index < 0) return {};
    const SkippedBody& b = facts.bodies[static_cast<size_t>(index)];
    auto compiled = compiled_types_.find(place(file, b.at.offset));
    if (compiled != compiled_types_.end()) return *compiled->second;
    std::string key = type_key(file, b.at.offset);
    return out_.keys.count(key) ? key : std::string();
  }

  void add_body(uint32_t file, const SkippedBody& s) {
    if (!s.closed || compiled_types_.count(place(file, s.at.offset))) return;
    std::string key = type_key(file, s.at.offset);
    auto [kept, added] = out_.keys.insert(key);
    if (!added) return;
    TypeFact t;
    t.key = key;
    t.kind = type_kind(s.kind);
    t.name = s.tag;
    // A tag only forward-declared in active code is this one.
    auto& forwards = forward_usr_[tag_index(t.kind)];
    auto forward = s.tag.empty() ? forwards.end() : forwards.find(s.tag);
    t.usr = forward != forwards.end() && !bodied_usrs_.count(forward->second)
                ? std::string(forward->second)
                : key;
    t.declared = t.body = pos_of(file, s.at);
    t.complete = t.declared_here = true;
    t.members = s.members;
    if (!s.tag.empty()) tags_[tag_index(t.kind)][s.tag].push_back({&*kept, file, true, false, true});
    out_.unit.types.push_back(std::move(t));
    ++out_.types;
  }

  void add_typedef(uint32_t file, const SkippedFacts& facts, const SkippedTypedef& s) {
    if (compiled_types_.count(place(file, s.at.offset))) return;
    std::string key = type_key(file, s.at.offset);
    auto [kept, added] = out_.keys.insert(key);
    if (!added) return;
    TypeFact t;
    t.key = t.usr = key;
    t.kind = TypeKind::typedef_kind;
    t.name = s.name;
    t.declared = pos_of(file, s.at);
    t.body = pos_of(file, s.start);
    t.complete = t.declared_here = true;
    // As for compiled typedefs: one name with the tag whose body its own
    // declaration holds; a typedef of a tag elsewhere or of another typedef
    // is a type of its own, so that -R of it gives its own uses.
    if (s.plain && s.body >= 0) t.target = body_key(file, facts, s.body);
    typedefs_[s.name].push_back({&*kept, file, true, false, true});
    out_.unit.types.push_back(std::move(t));
    ++out_.types;
  }

  void add_reference(uint32_t file, const SkippedFacts& facts, const SkippedRef& r) {
    const uint64_t at = place(file, r.at.offset);
    if (compiled_uses_.count(at) || !seen_uses_.insert(at).second) return;
    SourcePos where = pos_of(file, r.at);
    if (r.kind == SkippedRefKind::call) {
      auto found = functions_.find(r.name);
      if (found == functions_.end()) return;
      const Candidate* c = pick_function(found->second, file);
      if (!c) return;
      out_.unit.func_uses.push_back({*c->key, where, caller_of(file, facts, r)});
      return;
    }
    const Candidate* c = nullptr;
    if (r.kind == SkippedRefKind::name) {
      auto found = typedefs_.find(r.name);
      if (found != typedefs_.end()) c = pick_type(found->second, file);
    } else {
      TypeKind kind = r.kind == SkippedRefKind::struct_tag  ? TypeKind::struct_kind
                      : r.kind == SkippedRefKind::union_tag ? TypeKind::union_kind
                                                            : TypeKind::enum_kind;
      auto& tags = tags_[tag_index(kind)];
      auto found = tags.find(r.name);
      if (found != tags.end()) c = pick_type(found->second, file);
    }
    if (!c) return;
    out_.unit.type_uses.push_back({*c->key, where, enclosing(file, facts, r)});
  }

  // The function whose body holds a reference: the inactive one read around
  // it, else the compiled one whose text spans it.
  std::string caller_of(uint32_t file, const SkippedFacts& facts, const SkippedRef& r) const {
    if (r.function >= 0) {
      const SkippedFunction& f = facts.functions[static_cast<size_t>(r.function)];
      std::string key = function_key(file, f.name_at.offset);
      if (out_.keys.count(key)) return key;
      if (compiled_at_.count(place(file, f.name_at.offset))) {
        for (const FuncFact* c : in_file(file))
          if (c->where.offset == f.name_at.offset) return c->key;
      }
      return {};
    }
    for (const FuncFact* c : in_file(file))
      if (c->start_offset <= r.at.offset && r.at.offset < c->end_offset) return c->key;
    return {};
  }

  const std::vector<const FuncFact*>& in_file(uint32_t file) const {
    static const std::vector<const FuncFact*> none;
    auto found = bodies_in_.find(file);
    return found == bodies_in_.end() ? none : found->second;
  }

  // Type definitions of the skipped text around a use, innermost first.
  std::vector<std::string> enclosing(uint32_t file, const SkippedFacts& facts,
                                     const SkippedRef& r) const {
    std::vector<std::string> keys;
    for (int b = r.body; b >= 0; b = facts.bodies[static_cast<size_t>(b)].parent) {
      std::string key = body_key(file, facts, b);
      if (!key.empty()) keys.push_back(key);
    }
    for (const SkippedTypedef& t : facts.typedefs) {
      if (t.start.offset <= r.at.offset && r.at.offset < t.end.offset) {
        auto compiled = compiled_types_.find(place(file, t.at.offset));
        keys.push_back(compiled != compiled_types_.end() ? *compiled->second
                                                         : type_key(file, t.at.offset));
        break;
      }
    }
    return keys;
  }

  InactiveFacts out_;
  std::unordered_set<uint64_t> compiled_at_;  // places of compiled definitions
  std::unordered_set<std::string_view> defined_usrs_;
  std::unordered_map<std::string_view, std::string_view> declared_usr_;  // name -> usr, declared only
  std::unordered_map<uint32_t, std::vector<const FuncFact*>> bodies_in_;
  std::unordered_map<uint64_t, const std::string*> compiled_types_;  // place -> key
  std::unordered_set<std::string_view> bodied_usrs_;
  using ByName = std::unordered_map<std::string_view, std::vector<Candidate>>;
  std::unordered_map<std::string_view, std::string_view> forward_usr_[3];  // by kind: tag -> usr
  std::unordered_set<uint64_t> compiled_uses_;
  // What the readings look up.
  std::unordered_set<uint32_t> files_;
  std::unordered_set<std::string_view> function_names_, type_names_, tag_names_;
  std::unordered_set<uint64_t> definition_places_, type_places_, use_places_;
  std::unordered_set<uint64_t> seen_uses_;
  ByName functions_;
  ByName typedefs_;
  ByName tags_[3];  // by kind
};

}  // namespace

InactiveFacts inactive_facts(const std::vector<TuFacts>& compiled,
                             const std::vector<SkippedReading>& readings,
                             const ForEachIndex& for_each) {
  return Merger(compiled, readings, for_each).merge(readings);
}
