/*
 * Keeps waiting copies in objPool and hands out the one returned last. start fills the list,
 * Take_From_Pool falls back to a new copy when it is empty, and Return_To_Pool puts objects back.
 * curLength counts copies made and is held to maxLenght, while poolLength mirrors the list and
 * must be refreshed after each change to it.
 */
#include "scene_utils/Util_ObjPool.h"

#include "engine/log.h"

// An initLength equal to maxLenght is refused as well; the pool then starts empty and makes its
// copies on demand.
void Util_ObjPool::start() {
    if (initLength >= maxLenght) {
        eng::Log::error("Stupid Limitations -_-!");
    } else {
        for (int i = 0; i < initLength; ++i) {
            eng::Object* o = Get_New_Object();
            if (!o) break; // the limit, or the engine refusing more copies this frame: asking again changes nothing
            objPool.emplace_back(o);
        }
    }
    poolLength = static_cast<int>(objPool.size());
}

// The copy is not put in objPool; that is left to the caller. curLength rises only after success,
// so a failed copy does not use up the limit. Copies destroyed later still count towards it.
eng::Object* Util_ObjPool::Get_New_Object() {
    if (curLength >= maxLenght) {
        eng::Log::warning("Pool Limit reached.", object());
        return nullptr;
    }
    eng::Object* copy = scene().instantiate(objToPool, object());
    if (!copy) return nullptr; // the engine has logged why the copy failed
    ++curLength;
    if (handleActiveState) copy->set_active(false);
    return copy;
}

// Only the last entry is tested, since it is the one handed out; dead entries further down wait
// their turn. The result is null when the list is empty and no copy can be made, so callers must
// check it.
eng::Object* Util_ObjPool::Take_From_Pool() {
    // Something outside the pool may have destroyed a waiting object; such entries are dropped.
    while (!objPool.empty() && !objPool.back()) {
        objPool.pop_back();
        poolLength = static_cast<int>(objPool.size());
    }
    eng::Object* result = nullptr;
    if (objPool.empty()) {
        result = Get_New_Object();
    } else {
        result = objPool.back().get();
        objPool.pop_back();
        poolLength = static_cast<int>(objPool.size());
    }
    if (handleActiveState && result) result->set_active(true);
    return result;
}

void Util_ObjPool::Return_To_Pool(eng::Object* obj) {
    if (!obj) {
        eng::Log::warning("Return_To_Pool was given no object", object());
        return;
    }
    // A second entry for the same object would let two takers receive it at once.
    if (contains(obj)) {
        eng::Log::warning("Trying to add same inside object to pool again");
        return;
    }
    objPool.emplace_back(obj);
    if (handleActiveState) obj->set_active(false);
    if (handleParentOnReturn) obj->set_parent(object(), true);
    poolLength = static_cast<int>(objPool.size());
}

// This makes nothing, so a later take can still give null if the copy fails.
bool Util_ObjPool::IsObjectAvailable() const { return curLength < maxLenght || !objPool.empty(); }

// Finds handed-out copies by walking the pool object's children, so one moved under another parent
// is not taken back. Testing contains first avoids a warning for each copy already waiting.
void Util_ObjPool::RollBack() {
    for (int i = 0; i < object()->child_count(); ++i) {
        eng::Object* child = object()->child(i);
        if (!contains(child)) Return_To_Pool(child);
    }
}

bool Util_ObjPool::contains(const eng::Object* obj) const {
    for (const auto& r : objPool)
        if (r.get() == obj) return true;
    return false;
}

ENG_REGISTER_COMPONENT(Util_ObjPool,
    t.field("objToPool", &Util_ObjPool::objToPool);
    t.field("initLength", &Util_ObjPool::initLength);
    t.field("maxLenght", &Util_ObjPool::maxLenght);
    t.field("curLength", &Util_ObjPool::curLength);
    t.field("handleActiveState", &Util_ObjPool::handleActiveState);
    t.field("handleParentOnReturn", &Util_ObjPool::handleParentOnReturn);
    t.field("poolLength", &Util_ObjPool::poolLength);
    t.field("objPool", &Util_ObjPool::objPool);
    t.op_fn("Take_From_Pool", [](Util_ObjPool& p) { p.Take_From_Pool(); });
    t.op("RollBack", &Util_ObjPool::RollBack);
    t.op_fn("Get_New_Object", [](Util_ObjPool& p) { p.Get_New_Object(); });
    t.query("Take_From_Pool", [](Util_ObjPool& p) { return p.Take_From_Pool(); });
    t.query("IsObjectAvailable", [](Util_ObjPool& p) { return p.IsObjectAvailable(); });
);
