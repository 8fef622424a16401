// The demo world: two customer accounts of the shop, two companies, modules of several kinds.
export const SHOP_ID = process.env.TAVLO_SHOP_ID || '484202766105';
export const CLIENT_ID = process.env.TAVLO_CLIENT_ID || '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21';
export const NAMESPACE = `app--${process.env.TAVLO_SHOP_APP_ID || '311874011137'}`;

export function seed() {
  const companies = [
    {
      id: 'gid://shopify/Company/101',
      name: 'Officina Rossi Srl',
      color: '#c2410c',
      colorSecondary: '#1f2937',
      logo: null,
    },
    {
      id: 'gid://shopify/Company/102',
      name: 'Studio Bianchi',
      color: '#0f766e',
      colorSecondary: null,
      logo: null,
    },
  ];
  const customers = [
    {
      id: 'gid://shopify/Customer/9001',
      email: 'demo@tavlo.studio',
      displayName: 'Giulia Demo',
      companies: ['gid://shopify/Company/101', 'gid://shopify/Company/102'],
      isAdmin: false,
    },
    {
      id: 'gid://shopify/Customer/9002',
      email: 'staff@tavlo.studio',
      displayName: 'Marco Staff',
      companies: ['gid://shopify/Company/101', 'gid://shopify/Company/102'],
      isAdmin: true,
    },
  ];
  const modules = {
    'gid://shopify/Company/101': [
      { id: 'site_builder', instance: 'sb-1', label: '', status: 'active', group: 'sites', blocks: [] },
      { id: 'whatsapp', instance: 'wa-1', label: 'WhatsApp officina', status: 'active', blocks: [] },
      { id: 'quotes', instance: 'q-1', label: '', status: 'trial', endsAt: '2027-01-31', blocks: [] },
      { id: 'progetto', instance: 'pr-1', label: 'Nuovo gestionale', status: 'active', blocks: [
        { id: 'b-files', type: 'files', title: { it: 'Documenti', en: 'Documents' } },
        { id: 'b-kanban', type: 'kanban', title: { it: 'Lavori', en: 'Work' } },
      ] },
      { id: 'fatture', instance: 'ft-1', label: '', status: 'paused', blocks: [] },
    ],
    'gid://shopify/Company/102': [
      { id: 'mcp', instance: 'mcp-1', label: '', status: 'active', blocks: [] },
      { id: 'archivio', instance: 'ar-1', label: '', status: 'active', blocks: [] },
      { id: 'analisi', instance: 'an-1', label: 'Analisi processi', status: 'active', blocks: [
        { id: 'b-files', type: 'files', title: { it: 'File', en: 'Files' } },
      ] },
      { id: 'unknown_module', instance: 'x-1', label: 'Not for this interface', status: 'active', blocks: [] },
    ],
  };
  return { companies, customers, modules, errors: [] };
}
