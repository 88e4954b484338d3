"""A panel on a recording service: where the tab tests start.

    panel, service = panel_on_double(SINGLE, pairs=[PAIR], fav_threshold="0,5")

gives a `FairnessPanel` (or, with COMPARISON, a `FairnessComparePanel`) on
which a model (or a comparison) is chosen, its service object a recording
double (`service_double.ServiceDouble`) configured with the given settings.
"""

import vexo.dashboard.fairness_panel as fairness_panel

from service_double import ServiceDouble, sample_meta_info

SINGLE, COMPARISON = "single", "comparison"

# One categorical group pair, for a service that holds one.
PAIR = {"Attribute": "gender", "Type": "categorical", "Reference": "gender:M", "Protected": "gender:F"}
# The fairness-metric options of a classifier.
CLASSIFIER_METRICS = ["AIR", "Precision Ratio", "Recall Ratio"]


def panel_on_double(dashboard=SINGLE, *, use_ziriv=False, **settings):
    """(panel, service): the panel holds the service as `fairness_api` (a
    `FairnessAPI`, or a `FairnessAPI_ziriv` with `use_ziriv`) or `compare_api`,
    and the data-set facts that a model choice writes and the tabs read
    (`columns` and `meta_info` of the double's frame). The events of making the
    double are forgotten, so `service.events` holds what the tab did."""
    if dashboard == SINGLE:
        kind, attribute = ("FairnessAPI_ziriv" if use_ziriv else "FairnessAPI"), "fairness_api"
        panel = fairness_panel.FairnessPanel(registered_pipeline={}, use_ziriv=use_ziriv)
    elif dashboard == COMPARISON and not use_ziriv:
        kind, attribute = "FairnessCompareAPI", "compare_api"
        panel = fairness_panel.FairnessComparePanel(registered_pipeline={})
    else:
        raise ValueError(f"no {dashboard!r} dashboard{' in the ziriv mode' if use_ziriv else ''}")
    service = ServiceDouble.configured(kind, **settings)()
    setattr(panel, attribute, service)
    panel.columns = list(service.df.columns)
    panel.meta_info = sample_meta_info(service.df)
    service.forget()
    return panel, service
