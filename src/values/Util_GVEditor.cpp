// Value editor: each operation changes the selected global value, saving it when asked to.
#include "values/Util_GVEditor.h"

#include "values/Util_GlobalValues.h"

#include <cstdint>

void Util_GVEditor::Select_Value(std::string vName) { GlobalValueName = std::move(vName); }

void Util_GVEditor::Set_Int_To(int val) {
    if (GlobalValueName.empty()) return;
    Util_GlobalValues::Set_Value(GlobalValueName, Util_GlobalValues::Int(val), saveValueInMemory);
}

void Util_GVEditor::Add_To_Int(int add) {
    if (GlobalValueName.empty()) return;
    const int32_t* cur = Util_GlobalValues::As_Int(Util_GlobalValues::Get_Value(GlobalValueName));
    if (!cur) return;
    // Two's-complement wrap on overflow, done in unsigned arithmetic where it is defined.
    auto sum = static_cast<int32_t>(static_cast<uint32_t>(*cur) + static_cast<uint32_t>(add));
    Util_GlobalValues::Set_Value(GlobalValueName, Util_GlobalValues::Int(sum), saveValueInMemory);
}

void Util_GVEditor::Set_Float_To(float val) {
    if (GlobalValueName.empty()) return;
    Util_GlobalValues::Set_Value(GlobalValueName, Util_GlobalValues::Float(val), saveValueInMemory);
}

void Util_GVEditor::Add_To_Float(float add) {
    if (GlobalValueName.empty()) return;
    const float* cur = Util_GlobalValues::As_Float(Util_GlobalValues::Get_Value(GlobalValueName));
    if (!cur) return;
    Util_GlobalValues::Set_Value(GlobalValueName, Util_GlobalValues::Float(*cur + add), saveValueInMemory);
}

void Util_GVEditor::Set_String_To(std::string val) {
    if (GlobalValueName.empty()) return;
    // The control's argument is read from scene data, so it is a text of its own, not a program constant.
    Util_GlobalValues::Set_Value(GlobalValueName, Util_GlobalValues::NewText(std::move(val)), saveValueInMemory);
}

ENG_REGISTER_COMPONENT(Util_GVEditor,
    t.field("GlobalValueName", &Util_GVEditor::GlobalValueName);
    t.field("saveValueInMemory", &Util_GVEditor::saveValueInMemory);
    t.op("Select_Value", &Util_GVEditor::Select_Value);
    t.op("Set_Int_To", &Util_GVEditor::Set_Int_To);
    t.op("Add_To_Int", &Util_GVEditor::Add_To_Int);
    t.op("Set_Float_To", &Util_GVEditor::Set_Float_To);
    t.op("Add_To_Float", &Util_GVEditor::Add_To_Float);
    t.op("Set_String_To", &Util_GVEditor::Set_String_To);
);
