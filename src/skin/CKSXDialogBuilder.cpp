// SPDX-License-Identifier: Apache-2.0
#include "skin/CKSXDialogBuilder.h"

#include <tinyxml2.h>

#include <memory>
#include <string>

#include "ksxbase/XmlLimits.h"
#include "log/LogPrint.h"
#include "platform/TextConv.h"
#include "skin/CKSXButtonUI.h"
#include "skin/CKSXContainerUI.h"
#include "skin/CKSXControlManger.h"
#include "skin/CKSXHorizontalLayoutUI.h"
#include "skin/CKSXLabelUI.h"
#include "skin/CKSXProgressUI.h"
#include "skin/CKSXVerticalLayoutUI.h"
#include "skin/KSXAttributeList.h"

namespace KSXSkin {

namespace {

constexpr std::int32_t kLogModule = 6;
constexpr int kMaxDepth = 64;
constexpr int kMaxWindowExtent = 16384;

std::wstring W(const char* text) {
    return ksx::NarrowToWide(text != nullptr ? text : "");
}

class Builder {
public:
    Builder(IDialogBuilderCallback* callback, CKSXControlManger* manager)
        : m_pCallback(callback), m_pManager(manager) {}

    bool ReadWindow(const tinyxml2::XMLElement* window) {
        for (const tinyxml2::XMLAttribute* a = window->FirstAttribute(); a != nullptr;
             a = a->Next()) {
            const std::string name = a->Name();
            const std::wstring value = W(a->Value());
            SIZE size{};
            CRect rc;
            DWORD colour = 0;
            if (name == "size") {
                if (!ParseSize(value, &size) || size.cx <= 0 || size.cy <= 0 ||
                    size.cx > kMaxWindowExtent || size.cy > kMaxWindowExtent) {
                    return Fail("impossible window size " + std::string(a->Value()));
                }
                if (m_pManager != nullptr) {
                    m_pManager->SetInitSize(size.cx, size.cy);
                }
            } else if (name == "roundcorner") {
                if (!ParseSize(value, &size) || size.cx < 0 || size.cy < 0) {
                    return Fail("bad roundcorner");
                }
                if (m_pManager != nullptr) {
                    m_pManager->SetRoundCorner(size.cx, size.cy);
                }
            } else if (name == "transparentinset" || name == "sizeinset" || name == "draginset") {
                if (!ParseRect(value, &rc)) {
                    return Fail("bad " + name);
                }
                if (m_pManager != nullptr) {
                    if (name == "transparentinset") {
                        m_pManager->SetTransparentInset(rc);
                    } else if (name == "sizeinset") {
                        m_pManager->SetSizeInset(rc);
                    } else {
                        m_pManager->SetDragInset(rc);
                    }
                }
            } else if (name == "bkcolor") {
                if (!ParseColour(value, &colour)) {
                    return Fail("bad bkcolor");
                }
                if (m_pManager != nullptr) {
                    m_pManager->GetResourceManager()->SetBkColor(colour);
                }
            }
        }
        return true;
    }

    bool ReadFont(const tinyxml2::XMLElement* e) {
        FontInfo font;
        int id = 0;
        if (e->QueryIntAttribute("id", &id) != tinyxml2::XML_SUCCESS) {
            return Fail("font without id");
        }
        font.family = W(e->Attribute("name"));
        if (e->QueryIntAttribute("size", &font.size) != tinyxml2::XML_SUCCESS || font.size <= 0 ||
            font.size > 512) {
            return Fail("font with an impossible size");
        }
        font.bold = e->BoolAttribute("bold", false);
        if (m_pManager != nullptr) {
            m_pManager->AddFont(id, font, e->BoolAttribute("default", false));
        }
        return true;
    }

    // The control of element e with its subtree, or null.
    IControlUI* ReadControl(const tinyxml2::XMLElement* e, int depth) {
        if (depth > kMaxDepth) {
            Fail("layout nested too deeply");
            return nullptr;
        }
        const std::wstring kind = W(e->Name());
        std::unique_ptr<IControlUI> control(KSXSkinCreateControl(kind.c_str()));
        if (!control && m_pCallback != nullptr) {
            control.reset(m_pCallback->CreateControl(kind.c_str()));
        }
        if (!control) {
            Fail("unknown control kind " + std::string(e->Name()));
            return nullptr;
        }
        // The manager is set first, so attributes that ask for a layout
        // reach it; the parent link is set when the control is added.
        control->SetManager(m_pManager, nullptr);
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a != nullptr; a = a->Next()) {
            const std::wstring name = W(a->Name());
            const std::wstring value = W(a->Value());
            if (!control->SetAttribute(name.c_str(), value.c_str())) {
                const std::string n = a->Name();
                if (n == "width" || n == "height" || n == "pos") {
                    Fail("impossible " + n + " '" + a->Value() + "' on " + e->Name());
                    return nullptr;
                }
                // Other unknown attributes are another version's: skipped.
            }
        }
        auto* container = dynamic_cast<CKSXContainerUI*>(control.get());
        for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c != nullptr;
             c = c->NextSiblingElement()) {
            if (container == nullptr) {
                Fail(std::string(e->Name()) + " cannot hold controls");
                return nullptr;
            }
            IControlUI* child = ReadControl(c, depth + 1);
            if (child == nullptr) {
                return nullptr;
            }
            container->Add(child);
        }
        return control.release();
    }

    bool Fail(const std::string& why) {
        ksx_core_log::log_print(4, __FILE__, kLogModule, "CKSXDialogBuilder::Create %s",
                                why.c_str());
        return false;
    }

private:
    IDialogBuilderCallback* m_pCallback;
    CKSXControlManger* m_pManager;
};

}  // namespace

IControlUI* KSXSkinCreateControl(const wchar_t* kindText) {
    if (kindText == nullptr) {
        return nullptr;
    }
    const std::wstring kind = kindText;
    if (kind == L"Control") {
        return new CKSXControlUI();
    }
    if (kind == L"Label" || kind == L"Text") {
        return new CKSXLabelUI();
    }
    if (kind == L"Button") {
        return new CKSXButtonUI();
    }
    if (kind == L"Progress") {
        return new CKSXProgressUI();
    }
    if (kind == L"Container") {
        return new CKSXContainerUI();
    }
    if (kind == L"HorizontalLayout") {
        return new CKSXHorizontalLayoutUI();
    }
    if (kind == L"VerticalLayout") {
        return new CKSXVerticalLayoutUI();
    }
    return nullptr;
}

IControlUI* CKSXDialogBuilder::Create(const wchar_t* layout, const wchar_t* /*type*/,
                                      IDialogBuilderCallback* callback, CKSXControlManger* manager,
                                      IControlUI* parent) {
    Builder builder(callback, manager);
    if (layout == nullptr || *layout == 0) {
        builder.Fail("no layout");
        return nullptr;
    }
    std::string text;
    if (layout[0] == L'<') {
        text = ksx::WideToNarrow(layout);
    } else {
        std::vector<std::uint8_t> bytes;
        IResourceManager* resources =
            manager != nullptr ? manager->GetResourceManager()
                               : static_cast<IResourceManager*>(&KSXSkinLibResourceManager());
        if (!resources->LoadFile(layout, &bytes)) {
            builder.Fail("layout " + ksx::WideToNarrow(layout) + " not found");
            return nullptr;
        }
        text.assign(bytes.begin(), bytes.end());
    }
    if (text.size() > ksx::kMaxLayoutBytes) {
        builder.Fail("layout larger than " + std::to_string(ksx::kMaxLayoutBytes) + " bytes");
        return nullptr;
    }
    if (!ksx::XmlAttributesWithin(text)) {
        builder.Fail("layout has an element with more than " +
                     std::to_string(ksx::kMaxXmlAttributes) + " attributes");
        return nullptr;
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        builder.Fail(std::string("layout is not well-formed: ") + doc.ErrorStr());
        return nullptr;
    }
    const tinyxml2::XMLElement* top = doc.RootElement();
    if (top == nullptr) {
        builder.Fail("empty layout");
        return nullptr;
    }
    const tinyxml2::XMLElement* first = top;
    if (std::string(top->Name()) == "Window") {
        if (!builder.ReadWindow(top)) {
            return nullptr;
        }
        first = nullptr;
        for (const tinyxml2::XMLElement* e = top->FirstChildElement(); e != nullptr;
             e = e->NextSiblingElement()) {
            if (std::string(e->Name()) == "Font") {
                if (!builder.ReadFont(e)) {
                    return nullptr;
                }
            } else if (first == nullptr) {
                first = e;
            } else {
                builder.Fail("a window holds one root control");
                return nullptr;
            }
        }
        if (first == nullptr) {
            builder.Fail("window without a root control");
            return nullptr;
        }
    }
    IControlUI* root = builder.ReadControl(first, 0);
    if (root != nullptr && parent != nullptr) {
        auto* container = dynamic_cast<CKSXContainerUI*>(parent);
        if (container == nullptr || !container->Add(root)) {
            delete root;
            builder.Fail("parent cannot hold the layout");
            return nullptr;
        }
    }
    return root;
}

}  // namespace KSXSkin
