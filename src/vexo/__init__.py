"""vexo: model dashboards for notebooks."""
