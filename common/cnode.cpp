// CNode: one node of a record tree, with its id, child nodes, record and
// plain values; the three lists are never missing. Most nodes of a listing
// have no child nodes and no plain values, so those two lists are made when
// first asked for; and most ids are GUID text (a new node's, a class id),
// kept as the GUID's 16 bytes.

#include "common/records_factory.h"

#include <memory>

#include "common/ccollection.h"
#include "common/mcommon.h"
#include "common/server.h"
#include "platform/com/object.h"
#include "platform/com/property_bag.h"
#include "platform/com/variant.h"
#include "platform/core/guid.h"

namespace halvenlib {

using namespace win;
using namespace winsys::com;

namespace {

constexpr const char* kSource = "Halvenlib.CNode";

template <class I>
HRESULT hand(const ComPtr<I>& p, I** out) {
    if (!out) return E_POINTER;
    *out = ComPtr<I>(p).detach();
    return S_OK;
}

class CNode final : public DispatchObject<_CNode, IPersistPropertyBag> {
public:
    HRESULT get_Id(std::string* id) override {
        if (!id) return E_POINTER;
        *id = textId() ? *textId() : winsys::guidToString(guid_);
        return S_OK;
    }
    HRESULT put_Id(const std::string& id) override {
        setId(id);
        return S_OK;
    }
    // The GUID of the id, when it is GUID text.
    const win::GUID* guid() const { return textId() ? nullptr : &guid_; }
    HRESULT get_SubNodes(_CNodes** nodes) override { return hand(childNodes(), nodes); }
    HRESULT get_params(_CParams** params) override { return hand(params_, params); }
    HRESULT get_Values(_CCollection** values) override { return hand(plainValues(), values); }

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_CNode;
        return S_OK;
    }
    HRESULT InitNew() override {
        guid_ = winsys::newGuid();
        rare_.reset();
        params_ = newParams();
        return S_OK;
    }
    HRESULT Save(IPropertyBag* bag, BOOL, BOOL) override {
        std::string id;
        get_Id(&id);
        HRESULT h = writeTextProperty(bag, "Id", std::move(id));
        if (SUCCEEDED(h)) h = writeProperty(bag, "N", makeObject(childNodes().get()));
        if (SUCCEEDED(h)) h = writeProperty(bag, "P", makeObject(params_.get()));
        if (SUCCEEDED(h)) h = writeProperty(bag, "V", makeObject(plainValues().get()));
        return h;
    }
    HRESULT Load(IPropertyBag* bag, IErrorLog*) override {
        std::string id;
        HRESULT h = readTextProperty(bag, "Id", &id);
        ComPtr<_CNodes> nodes;
        ComPtr<_CParams> params;
        ComPtr<_CCollection> values;
        if (SUCCEEDED(h)) h = readRecordList(bag, "N", &nodes, &newNodes, kSource);
        if (SUCCEEDED(h)) h = readRecordList(bag, "P", &params, &newParams, kSource);
        if (SUCCEEDED(h)) h = readRecordList(bag, "V", &values, &newCollection, kSource);
        if (FAILED(h)) return h;
        setId(id);
        rare().subNodes = std::move(nodes);
        params_ = std::move(params);
        rare().values = std::move(values);
        return S_OK;
    }

private:
    // Braced upper-case GUID text (what guidToString writes) is kept as the
    // GUID; any other text as it is.
    void setId(const std::string& id) {
        const auto g = winsys::guidFromString(id);
        if (g && id.find_first_of("abcdef") == std::string::npos) {
            guid_ = *g;
            if (rare_) rare_->textId.reset();
        } else {
            rare().textId = std::make_unique<std::string>(id);
        }
    }
    const ComPtr<_CNodes>& childNodes() {
        if (!rare().subNodes) rare_->subNodes = newNodes();
        return rare_->subNodes;
    }
    const ComPtr<_CCollection>& plainValues() {
        if (!rare().values) rare_->values = newCollection();
        return rare_->values;
    }
    const std::string* textId() const { return rare_ ? rare_->textId.get() : nullptr; }

    // What most nodes of a listing never have, apart.
    struct Rare {
        std::unique_ptr<std::string> textId; // an id that is not GUID text
        ComPtr<_CNodes> subNodes;            // null until asked for
        ComPtr<_CCollection> values;         // null until asked for
    };
    Rare& rare() {
        if (!rare_) rare_ = std::make_unique<Rare>();
        return *rare_;
    }

    win::GUID guid_ = winsys::newGuid(); // the id when it is not a text of its own
    ComPtr<_CParams> params_ = newParams();
    std::unique_ptr<Rare> rare_;
};

HRESULT createCNode(REFIID riid, void** ppv) { return createAs<CNode>(riid, ppv); }

const ClassRegistration kReg{{CLSID_CNode, "CNode", "Halvenlib.CNode", 0, &createCNode}, {{_CNode::iid, "_CNode"}}};

} // namespace

ComPtr<_CNode> newNode() { return create<CNode>().as<_CNode>(); }

ComPtr<_CNode> newNode(win::GUID* id) {
    ComPtr<CNode> n = create<CNode>();
    *id = *n->guid(); // a new node's id is a new GUID
    return n.as<_CNode>();
}

} // namespace halvenlib
