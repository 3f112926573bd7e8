// The global value store: table, change events, persistence to the preference store.
#include "values/Util_GlobalValues.h"

#include "engine/log.h"
#include "engine/prefs.h"

#include <cstddef>
#include <cstdio>
#include <new>
#include <unordered_map>

// Keeps a table of named entries and passes their changes through Set_Value, which drops a value
// that is the same, tells the listeners, stores the new value and then persists it on request.
// Add_Value creates an entry and can hand it to Load_Value, which reads the preference store with
// the entry's current value as the default and comes back through Set_Value. Setting, loading and
// listening need the entry to exist first. Values come from small factory helpers over a
// block-reusing allocator, and the As_ readers give null for none or another kind. Saves only pass
// data to the store; Save_Finish commits it.
std::map<std::string, Util_GlobalValues::GValues, std::less<>> Util_GlobalValues::gValues;

namespace {

// Not owned: only the pointer is kept, so the store must outlive its use here. While it is null,
// loads fall back to defaults and writes do nothing.
eng::PrefStore* g_store = nullptr;

constexpr const char* kUnsupported = "Trying to Pref Save unsupported value.";

bool store_has(const std::string& key) { return g_store && g_store->has_key(key); }

void write_int(const std::string& key, int32_t v) {
    if (g_store) g_store->set_int(key, v);
}
void write_float(const std::string& key, float v) {
    if (g_store) g_store->set_float(key, v);
}
void write_text(const std::string& key, const std::string& v) {
    if (g_store) g_store->set_string(key, v);
}

// Writes one value in its persisted form. A value that is not of the kind the entry is persisted as
// cannot be written; that is reported rather than guessed at.
bool write_persisted(const std::string& vName, Util_GlobalValues::ValueType type, const GValue& value) {
    using VT = Util_GlobalValues::ValueType;
    // Chosen by the entry's type, not the value's kind. A Float value in an Int entry leaves the
    // switch at the break, is warned about below and writes nothing.
    switch (type) {
    case VT::Int:
        if (auto* i = Util_GlobalValues::As_Int(value)) {
            write_int(vName, *i);
            return true;
        }
        break;
    case VT::Float:
        if (auto* f = Util_GlobalValues::As_Float(value)) {
            write_float(vName, *f);
            return true;
        }
        break;
    case VT::String:
        // None is persisted as an empty text, so it comes back from Load_Value as a text value,
        // not as none.
        if (!value) {
            write_text(vName, "");
            return true;
        }
        if (auto* s = Util_GlobalValues::As_Text(value)) {
            write_text(vName, *s);
            return true;
        }
        break;
    case VT::Bool:
        if (auto* b = Util_GlobalValues::As_Bool(value)) {
            // Bools are persisted as 1 or 0 through the integer write, which is why the kind check
            // below expects an integer for both Int and Bool.
            write_int(vName, *b ? 1 : 0);
            return true;
        }
        break;
    case VT::Color:
    case VT::Sprite:
        eng::Log::warning(kUnsupported);
        return false;
    }
    eng::Log::warning(vName + " : Unable to SAVE value, it does not match the entry's type.");
    return false;
}

// A persisted value of another kind than the entry's would read as the default without a word, and the
// write-back at start-up would then overwrite it; it is kept aside and said instead.
void reject_other_kind(const std::string& vName, Util_GlobalValues::ValueType type) {
    using VT = Util_GlobalValues::ValueType;
    using K = eng::PrefEntry::Kind;
    K want;
    switch (type) {
    case VT::Int:
    case VT::Bool: want = K::Int; break;
    case VT::Float: want = K::Float; break;
    case VT::String: want = K::String; break;
    default: return;
    }
    K have;
    // The order matters: have is filled by kind_of, so it is compared only after that call has
    // reported a key.
    if (!g_store || !g_store->kind_of(vName, &have) || have == want) return;
    // Indexed by the numeric value of the stored kind, so the order here must follow that enum.
    static constexpr const char* kNames[] = {"an integer", "a float", "a text"};
    g_store->reject(vName, std::string("stored as ") + kNames[static_cast<int>(have)] + ", the entry is " +
                               eng::EnumNames<VT>::names[static_cast<size_t>(type)]);
}

} // namespace

// For a key that exists, only the value is replaced: the given type and loadFromMemory are
// ignored, and the listeners stay attached and are told.
GValue Util_GlobalValues::Add_Value(const std::string& vName, GValue value, ValueType type, bool loadFromMemory) {
    if (gValues.count(vName)) {
        eng::Log::warning("Trying to Add exisitng value : " + vName + ", Using Set_Value instead.");
        Set_Value(vName, value, false);
        return value;
    }
    // The entry goes in before the load because Load_Value looks it up and takes the value given
    // here as its default.
    gValues.emplace(vName, GValues{value, type, std::make_shared<GEvent>()});
    if (loadFromMemory) return Load_Value(vName, true);
    return value;
}

// Does not compare the value's kind with the entry's type; a mismatch shows up only when the entry
// is saved or read by kind.
void Util_GlobalValues::Set_Value(const std::string& vName, GValue value, bool save) {
    auto it = gValues.find(vName);
    if (it == gValues.end()) {
        eng::Log::error(vName + " : Unable to SET value, GlobalKey does not exist.");
        return;
    }
    // Returns before everything below, so a value that is the same is not announced, counted or
    // written, even with save set.
    if (Same(value, it->second.value)) {
        eng::Log::warning(vName + " : Have same value > " + To_Text(value));
        return;
    }
    // Listeners run before the entry changes: inside the event the entry still reads the old value.
    std::shared_ptr<GEvent> event = it->second.onChange;
    // The local share keeps the event alive through the call, even if a listener empties the
    // table.
    if (event) event->invoke(value);
    // Listeners may have added entries; look the entry up again rather than trust the iterator.
    GValues& entry = gValues[vName];
    // A listener that sets the same key completes first and this value is then stored over its
    // own: an outer 5 with an inner 7 ends as 5, with writes raised by two.
    entry.value = std::move(value);
    entry.writes += 1;
    // Comes after the assignment because Save_Value reads the value from the entry.
    if (save) Save_Value(vName);
}

// Returns a share of its own, so the result outlives later changes to the entry, unlike the
// reference from Peek_Value.
GValue Util_GlobalValues::Get_Value(const std::string& vName) { return Peek_Value(vName); }

const GValue* Util_GlobalValues::Find_Value(std::string_view vName) {
    auto it = gValues.find(vName);
    // A std::map does not move its nodes, so this address holds while other entries are added, and
    // reading through it later shows the value current then.
    return it == gValues.end() ? nullptr : &it->second.value;
}

const GValue& Util_GlobalValues::Peek_Value(std::string_view vName) {
    // Static, so that a reference to none can be returned for a missing key.
    static const GValue kNone;
    if (const GValue* v = Find_Value(vName)) return *v;
    eng::Log::error(std::string(vName) + " : Unable to GET value, GlobalKey does not exist.");
    return kNone;
}

// A missing entry gives false without a log. With no store set the result can still be true, as
// the write helpers skip silently.
bool Util_GlobalValues::Save_Value(const std::string& vName) {
    auto it = gValues.find(vName);
    if (it == gValues.end()) return false;
    GValues entry = it->second;
    return write_persisted(vName, entry.type, entry.value);
}

bool Util_GlobalValues::Save_Value_In_Prefs(const std::string& vName, ValueType valueType, const GValue& value) {
    // Only overwrites a key the store already has. The table is neither read nor changed, so the
    // caller's valueType alone decides the persisted form.
    if (!store_has(vName)) return false;
    return write_persisted(vName, valueType, value);
}

GValue Util_GlobalValues::Load_Value(const std::string& vName, bool setValue) {
    auto it = gValues.find(vName);
    if (it == gValues.end()) return nullptr;
    GValues entry = it->second;
    // Must come before the reads and the write-back below, while the stored value of another kind
    // is still there to be set aside.
    reject_other_kind(vName, entry.type);
    if (!store_has(vName)) eng::Log::warning("Requested Key is not avaiable in Database " + vName);

    GValue read;
    switch (entry.type) {
    case ValueType::Int: {
        const int32_t* cur = As_Int(entry.value);
        // The entry's current value is the default; if it is none or of another kind, the default
        // is 0.
        int32_t def = cur ? *cur : 0;
        read = Int(g_store ? g_store->get_int(vName, def) : def);
        break;
    }
    case ValueType::Float: {
        const float* cur = As_Float(entry.value);
        float def = cur ? *cur : 0.0f;
        read = Float(g_store ? g_store->get_float(vName, def) : def);
        break;
    }
    case ValueType::String: {
        const std::string* cur = As_Text(entry.value);
        std::string def = cur ? *cur : std::string();
        read = NewText(g_store ? g_store->get_string(vName, def) : def);
        break;
    }
    case ValueType::Bool: {
        const bool* cur = As_Bool(entry.value);
        int def = cur && *cur ? 1 : 0;
        // Any stored integer other than 0 reads as true.
        read = Bool((g_store ? g_store->get_int(vName, def) : def) != 0);
        break;
    }
    // These kinds are not persisted: the caller gets none and the entry keeps the value it had.
    case ValueType::Color:
    case ValueType::Sprite:
        return nullptr;
    }
    // The value read is a fresh instance, so this raises the change event even for equal content,
    // and it also seeds the store. An entry of 100 with no stored key reads 100, tells its
    // listeners and writes 100.
    if (setValue) Set_Value(vName, read, true);
    return read;
}

bool Util_GlobalValues::Add_Listener(const std::string& vName, const eng::SceneAction<GValue>& callbackAction,
                                     bool instaCallback) {
    auto it = gValues.find(vName);
    if (it == gValues.end()) {
        eng::Log::error(vName + " : Unable to Add Listner, GlobalKey does not exist.");
        return false;
    }
    it->second.onChange->add_listener(callbackAction);
    // Calls just the new listener with the current value, not the whole event. Both the action and
    // the function inside it are tested, as either may be empty.
    if (instaCallback && callbackAction && *callbackAction) (*callbackAction)(it->second.value);
    return true;
}

bool Util_GlobalValues::Remove_Listener(const std::string& vName, const eng::SceneAction<GValue>& callbackAction) {
    auto it = gValues.find(vName);
    if (it == gValues.end()) {
        eng::Log::error(vName + " : Unable to Add Listner, GlobalKey does not exist.");
        return false;
    }
    it->second.onChange->remove_listener(callbackAction);
    return true;
}

void Util_GlobalValues::Save_Finish() {
    if (g_store) g_store->commit();
}

namespace {

// Every write makes a fresh value (sameness is identity), and the score alone is written several times a
// second: the values' blocks (shared count and value together) are kept for reuse once the last holder
// lets go, so steady play makes values without the heap. A block freed on another thread is kept there.
template <class T>
struct ValueAllocator {
    using value_type = T;
    ValueAllocator() = default;
    // allocate_shared rebinds the allocator to its own type for count and value together. There is
    // no state to carry over, so the body is empty.
    template <class U>
    ValueAllocator(const ValueAllocator<U>&) {}

    static constexpr size_t kBlock = 128; // bytes; the shared count and a ValueData fit with room to spare
    struct FreeBlock {
        FreeBlock* next;
    };
    // One list per thread and per T, so no lock is needed. The link lies inside the freed block
    // itself, so the list takes no extra memory.
    static FreeBlock*& free_list() {
        thread_local FreeBlock* head = nullptr;
        return head;
    }

    T* allocate(size_t n) {
        // This test must stay identical to the one in deallocate; otherwise a block of another
        // size could enter the list and later be handed out as a full one.
        if (n != 1 || sizeof(T) > kBlock || alignof(T) > alignof(std::max_align_t))
            return static_cast<T*>(::operator new(n * sizeof(T)));
        FreeBlock*& head = free_list();
        if (FreeBlock* b = head) {
            head = b->next;
            return reinterpret_cast<T*>(b);
        }
        // Takes the full kBlock even for a smaller T, so every block on the list has the same
        // size.
        return static_cast<T*>(::operator new(kBlock));
    }
    void deallocate(T* p, size_t n) {
        if (n != 1 || sizeof(T) > kBlock || alignof(T) > alignof(std::max_align_t)) {
            ::operator delete(p);
            return;
        }
        // The object is already destroyed here, so its first bytes can be overwritten with the
        // link.
        auto* b = reinterpret_cast<FreeBlock*>(p);
        b->next = free_list();
        free_list() = b;
    }
    template <class U>
    bool operator==(const ValueAllocator<U>&) const {
        return true;
    }
};

template <class Alt, class... A>
GValue make_value(A&&... args) {
    // Naming the alternative outright keeps the variant from choosing one by conversion among int,
    // float and bool.
    return std::allocate_shared<const ValueData>(ValueAllocator<ValueData>{}, std::in_place_type<Alt>,
                                                 std::forward<A>(args)...);
}

} // namespace

GValue Util_GlobalValues::Int(int32_t v) { return make_value<int32_t>(v); }
GValue Util_GlobalValues::Float(float v) { return make_value<float>(v); }
GValue Util_GlobalValues::Bool(bool v) { return make_value<bool>(v); }
GValue Util_GlobalValues::Color(eng::Color v) { return make_value<eng::Color>(v); }
GValue Util_GlobalValues::Sprite(eng::Sprite v) {
    if (!v) return nullptr;
    return make_value<eng::Sprite>(std::move(v));
}

GValue Util_GlobalValues::Text(const char* literal) {
    if (!literal) return nullptr;
    // Keyed by content: the same constant written in two places is still one instance.
    static std::unordered_map<std::string, GValue> interned;
    // One lookup both finds and reserves the slot, and the value is made only on first use. The
    // map keeps its share, so the instance persists. A NewText of equal content is still a
    // different value to Same.
    auto [it, inserted] = interned.try_emplace(literal);
    if (inserted) it->second = NewText(literal);
    return it->second;
}

GValue Util_GlobalValues::NewText(std::string v) { return make_value<std::string>(std::move(v)); }

// The pointer looks into the shared value without holding a share, so it is good only while some
// GValue keeps that value alive.
const int32_t* Util_GlobalValues::As_Int(const GValue& v) { return v ? std::get_if<int32_t>(v.get()) : nullptr; }
const float* Util_GlobalValues::As_Float(const GValue& v) { return v ? std::get_if<float>(v.get()) : nullptr; }
const std::string* Util_GlobalValues::As_Text(const GValue& v) {
    return v ? std::get_if<std::string>(v.get()) : nullptr;
}
const eng::Color* Util_GlobalValues::As_Color(const GValue& v) {
    return v ? std::get_if<eng::Color>(v.get()) : nullptr;
}
const bool* Util_GlobalValues::As_Bool(const GValue& v) { return v ? std::get_if<bool>(v.get()) : nullptr; }
// Returns a sprite handle of its own rather than a pointer into the value. Null can mean none or
// another kind, so a caller that must tell them apart checks the kind itself.
eng::Sprite Util_GlobalValues::As_Sprite(const GValue& v) {
    const eng::Sprite* s = v ? std::get_if<eng::Sprite>(v.get()) : nullptr;
    return s ? *s : nullptr;
}

bool Util_GlobalValues::Same(const GValue& a, const GValue& b) {
    if (a == b) return true;
    // A sprite value wrapping no image is none.
    bool a_none = !a || (std::holds_alternative<eng::Sprite>(*a) && !As_Sprite(a));
    bool b_none = !b || (std::holds_alternative<eng::Sprite>(*b) && !As_Sprite(b));
    // Two nones are the same, and none against a real value is a change.
    if (a_none || b_none) return a_none && b_none;
    if (std::holds_alternative<eng::Sprite>(*a) && std::holds_alternative<eng::Sprite>(*b))
        return As_Sprite(a) == As_Sprite(b);
    // Other kinds are not compared by content: two separate Int(5) values differ, so setting the
    // second still counts as a change.
    return false;
}

std::string Util_GlobalValues::To_Text(const GValue& v) {
    if (!v) return {};
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, int32_t>) {
                return std::to_string(x);
            } else if constexpr (std::is_same_v<T, float>) {
                char buf[32];
                // 0.1f prints as 0.1, where more digits would show its rounding error; from 10
                // million up the exponent form appears, as in 16777216 giving 1.677722e+07.
                std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(x));
                return buf;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return x;
            } else if constexpr (std::is_same_v<T, bool>) {
                return x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, eng::Color>) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "RGBA(%.3f, %.3f, %.3f, %.3f)", static_cast<double>(x.r),
                              static_cast<double>(x.g), static_cast<double>(x.b), static_cast<double>(x.a));
                return buf;
            } else {
                return x ? x->name : std::string();
            }
        },
        *v);
}

void Util_GlobalValues::Set_Store(eng::PrefStore* store) { g_store = store; }
eng::PrefStore* Util_GlobalValues::Store() { return g_store; }
namespace {
uint64_t g_table_generation = 0;
}

void Util_GlobalValues::Reset_For_Tests() {
    // Drops the entries with their listeners, while the preference store and the shared text
    // constants stay. Pointers from Find_Value end here, which the raised counter tells their
    // holders.
    gValues.clear();
    ++g_table_generation;
}

uint64_t Util_GlobalValues::Table_Generation() { return g_table_generation; }
