// FairnessPanel: the single-model dashboard object, its constructor and the
// table of its methods in definition order.
#include "fairness_panel_class.hpp"

#include "evaluation_tabs/evaluation_tabs.hpp"
#include "interfaces/widget_helpers.hpp"
#include "mitigation_tabs/mitigation_tabs.hpp"
#include "panel_settings.hpp"
#include "python_class.hpp"
#include "setting_tab/setting_tab.hpp"
#include "single_model_dashboard/single_model_dashboard.hpp"

namespace fairness_panel {
namespace {

// Reads the five arguments in the order of `init_entry`'s parameter list, so the two must change
// together. The output permission is stored under the mangled name that Python gives
// `self.__output_permission` inside a class named FairnessPanel. The function returns None, as
// `__init__` must.
py::object construct(py::handle self, const arguments &args) {
    const py::object &registered_pipeline = args[0], &model = args[1], &platform = args[2],
                     &output_permission = args[3], &use_ziriv = args[4];
    self.attr("registered_pipeline") = registered_pipeline;
    self.attr("model") = model;
    self.attr("platform") = platform;
    self.attr("use_ziriv") = use_ziriv;
    self.attr("_FairnessPanel__output_permission") = output_permission;
    // Chooses the sizes by platform. "colab" gets widget_size "38%" and space_size "18%"; any
    // other value, including the default, gets "45%" and "1%".
    if (platform.equal(py::str("colab"))) {
        self.attr("widget_size") = "38%";
        self.attr("space_size") = "18%";
    } else {
        self.attr("widget_size") = "45%";
        self.attr("space_size") = "1%";
    }
    // Called whatever the platform is, with the platform passed in. The notebook scroll expansion
    // applies only when a Jupyter notebook is detected.
    notebook::expand_colab_cell_height(platform);
    if (notebook::is_jupyter_notebook()) notebook::expand_notebook_scroll();
    // Both dictionaries are set last, from fresh factory calls made at each construction.
    self.attr("metric_dict") = new_metric_dict();
    self.attr("default_dict") = new_default_dict();
    return py::none();
}

// The order of these parameters is the index order `construct` reads from `args`. Every parameter
// has a default, so `FairnessPanel()` with no arguments is accepted.
const method_info init_entry{"FairnessPanel",
                             "__init__",
                             {{"registered_pipeline", none_default},
                              {"model", empty_text_default},
                              {"platform", jupyter_default},
                              {"output_permission", false_default},
                              {"use_ziriv", false_default}},
                             construct,
                             "Holds the registered models (a dict name -> RegisteredPipeline) and the card's "
                             "settings."};

// Each tab entry has an empty parameter list and binds a `single_model` builder through
// `no_arguments`; the builder receives the panel.
const method_info pair_panel_entry{"FairnessPanel", "pair_panel", {}, no_arguments<single_model::pair_panel>,
                                   "The \"Setting\" tab of the chosen model: its group pairs and favourable setting."};
const method_info metric_panel_entry{"FairnessPanel", "metric_panel", {}, no_arguments<single_model::metric_panel>,
                                     "The \"Metrics\" tab of the chosen model: a fairness metric of every pair."};
const method_info segment_panel_entry{"FairnessPanel", "segment_panel", {}, no_arguments<single_model::segment_panel>,
                                      "The \"Segmented\" tab of the chosen model: a metric by segment of a feature."};
const method_info cutoff_panel_entry{"FairnessPanel", "cutoff_panel", {}, no_arguments<single_model::cutoff_panel>,
                                     "The \"Thresholding\" tab of the chosen model: the grid of decision thresholds."};
const method_info feature_rebinning_panel_entry{
    "FairnessPanel", "feature_rebinning_panel", {}, no_arguments<single_model::feature_rebinning_panel>,
    "The \"Binning\" tab of the chosen model: rebinned numerical features beside the model as it is."};
const method_info feature_select_panel_entry{
    "FairnessPanel", "feature_select_panel", {}, no_arguments<single_model::feature_select_panel>,
    "The \"Feature Removal\" tab of the chosen model: each feature removed beside the model as it is."};
// The Python method `fairness_panel` builds the card declared in single_model_dashboard.hpp, not a
// single tab.
const method_info fairness_panel_entry{"FairnessPanel", "fairness_panel", {},
                                       no_arguments<single_model::dashboard_card>,
                                       "The dashboard card: choose a registered model, then work its tabs."};

}  // namespace

// Each `method_def` takes the address of an entry above as a template argument. This works because
// the entries are namespace-scope objects with static storage duration.
void define_fairness_panel(py::handle module_dict) {
    define_class(module_dict, "FairnessPanel",
                 {method_def<&init_entry>(), method_def<&pair_panel_entry>(), method_def<&metric_panel_entry>(),
                  method_def<&segment_panel_entry>(), method_def<&cutoff_panel_entry>(),
                  method_def<&feature_rebinning_panel_entry>(), method_def<&feature_select_panel_entry>(),
                  method_def<&fairness_panel_entry>()});
}

}  // namespace fairness_panel
