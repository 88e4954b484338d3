"""Notebook dashboards."""
