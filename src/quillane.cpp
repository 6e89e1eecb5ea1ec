// placeholder: quillane module, being written
