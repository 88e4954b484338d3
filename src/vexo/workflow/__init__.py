"""Analysis services behind the dashboards."""
