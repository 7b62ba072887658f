"""What the tests share, one module each. Import the modules by name:
band_reference needs Clarabel, which not every test does."""
